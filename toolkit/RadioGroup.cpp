/*
 * Builds the radio group on a QButtonGroup whose button ids are the item indexes, so checkedId and
 * button(index) give ItemIndex directly; the layout only places the buttons.
 */
#include "RadioGroup.h"

#include <QRadioButton>
#include <QVBoxLayout>

namespace toolkit {

TRadioGroup::TRadioGroup(QWidget* parent) : QGroupBox(parent), column_(new QVBoxLayout(this))
{
    // idToggled fires for both the button unchecked and the one checked, so reacting only to
    // checked gives one Click per change; re-checking the checked button toggles nothing.
    connect(&buttons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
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
    // After replacing the items, no button is checked and the new buttons carry ids 0, 1, … in
    // list order.
    for (QAbstractButton* button : buttons_.buttons()) {
        buttons_.removeButton(button);
        delete button;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* button = new QRadioButton(items[i], this);
        column_->addWidget(button);
        buttons_.addButton(button, i);
    }
}

int TRadioGroup::ItemIndex() const { return buttons_.checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    // An index with no button, such as -1 or one past the end, clears the check instead.
    if (QAbstractButton* button = buttons_.button(index)) {
        button->setChecked(true);
        return;
    }
    if (QAbstractButton* checked = buttons_.checkedButton()) {
        // An exclusive group keeps one button checked; lift that to clear it.
        buttons_.setExclusive(false);
        checked->setChecked(false);
        buttons_.setExclusive(true);
    }
}

QAbstractButton* TRadioGroup::Button(int index) const { return buttons_.button(index); }

}  // namespace toolkit
