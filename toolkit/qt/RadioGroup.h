#pragma once
// A framed group of radio buttons in one column, chosen by item index (-1 for
// none). Click is emitted whenever the checked item changes, whether by the
// user or by setting ItemIndex; choosing the checked item again emits nothing.
// The buttons share the group's height evenly. Like one control, the group is
// a single stop of the tab order: Tab reaches its checked button (the first
// when none is checked), and the arrow keys move the check among the buttons.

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
    // Makes the checked button (or the first) the group's one tab stop.
    void UpdateTabStop();

    QButtonGroup buttons_;
    QVBoxLayout* column_;
};

}  // namespace toolkit
