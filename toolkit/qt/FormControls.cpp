#include "FormControls.h"

namespace toolkit {

void QtReportRows::Add(const std::vector<String>& cells)
{
    // The row has its texts before it joins the list, so that the list hears
    // of it once rather than once per cell.
    QStringList texts;
    for (const String& cell : cells)
        texts << QString::fromStdU16String(cell);
    list_->addTopLevelItem(new QTreeWidgetItem(texts));
}

int QtReportRows::Selected() const
{
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
}

String QtReportRows::SubItem(int row, int index) const
{
    return list_->topLevelItem(row)->text(index + 1).toStdU16String();
}

}  // namespace toolkit
