#include "RadioGroup.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace toolkit {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), column_(new QVBoxLayout(this))
{
    // The group keeps the size it is given; its buttons share it.
    column_->setSizeConstraint(QLayout::SetNoConstraint);
    column_->setContentsMargins(6, 0, 4, 2);
    column_->setSpacing(0);
    // Tab order and focus go through the group to its tab stop (its focus proxy).
    setFocusPolicy(Qt::TabFocus);
    connect(&buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (!checked)
            return;
        UpdateTabStop();
        emit Click();
    });
}

QStringList TRadioGroup::Items() const
{
    QStringList items;
    for (QAbstractButton* button : buttons_.buttons())
        items << button->text();
    return items;
}

void TRadioGroup::SetItems(const QStringList& items)
{
    setFocusProxy(nullptr);
    for (QAbstractButton* button : buttons_.buttons()) {
        buttons_.removeButton(button);
        delete button;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
        column_->addWidget(button);
        buttons_.addButton(button, i);
    }
    UpdateTabStop();
}

int TRadioGroup::ItemIndex() const { return buttons_.checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton* button = buttons_.button(index)) {
        button->setChecked(true);
        return;
    }
    if (QAbstractButton* checked = buttons_.checkedButton()) {
        // An exclusive group keeps one button checked; lift that to clear it.
        buttons_.setExclusive(false);
        checked->setChecked(false);
        buttons_.setExclusive(true);
        UpdateTabStop();
    }
}

QAbstractButton* TRadioGroup::Button(int index) const { return buttons_.button(index); }

void TRadioGroup::UpdateTabStop()
{
    QAbstractButton* stop = buttons_.checkedButton() != nullptr ? buttons_.checkedButton() : buttons_.button(0);
    for (QAbstractButton* button : buttons_.buttons())
        button->setFocusPolicy(button == stop ? Qt::StrongFocus : Qt::ClickFocus);
    setFocusProxy(stop);
}

}  // namespace toolkit
