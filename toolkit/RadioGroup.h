#pragma once
// A framed group of radio buttons in one column, chosen by item index (-1 for
// none). Click is emitted whenever the checked item changes, whether by the
// user or by setting ItemIndex; choosing the checked item again emits nothing.

#include <QButtonGroup>
#include <QGroupBox>
#include <QStringList>

class QVBoxLayout;

namespace toolkit {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QStringList items READ Items WRITE SetItems)
    Q_PROPERTY(int itemIndex READ ItemIndex WRITE SetItemIndex)

public:
    explicit TRadioGroup(QWidget* parent = nullptr);

    QStringList Items() const;
    void SetItems(const QStringList& items);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QAbstractButton* Button(int index) const;

signals:
    void Click();

private:
    QButtonGroup buttons_;
    QVBoxLayout* column_;
};

}  // namespace toolkit
