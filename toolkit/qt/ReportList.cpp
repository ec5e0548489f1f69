/*
 * Gives a QTreeView the report-list keys through an event filter object that the list owns as its
 * QObject parent, so the filter lives and dies with the list and needs no other owner. Focus
 * entering other than by a click schedules, through the event queue, a fresh choice of the current
 * row. Focus leaving drops the current index but keeps the selection. The copy shortcut is claimed
 * when Qt asks whether it is a shortcut, so it reaches the list as a key press, where the selected
 * rows go to the clipboard.
 */
#include "ReportList.h"

#include <QClipboard>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QTreeView>

#include <algorithm>

namespace toolkit {

namespace {

class ReportListKeys final : public QObject {
public:
    explicit ReportListKeys(QTreeView* list) : QObject(list), list_(list) { list->installEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != list_)
            return false;
        switch (event->type()) {
        case QEvent::FocusIn:
            // A click chooses its own row. The row is made current once the
            // list has told of its own focus, so that a screen reader hears
            // of the row after the list.
            if (static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason)
                QMetaObject::invokeMethod(this, &ReportListKeys::SelectCurrentRow, Qt::QueuedConnection);
            // The event goes on to the list either way, so the list still handles its own focus.
            return false;
        case QEvent::FocusOut:
            // NoUpdate drops only the current index; the selected rows stay selected.
            list_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            return false;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
                // Both events are accepted so that no shortcut elsewhere takes Ctrl+C, but the
                // rows are copied once, on the key press.
                if (event->type() == QEvent::KeyPress)
                    CopySelectedRows();
                event->accept();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    void SelectCurrentRow() const
    {
        // The queued call can run after the focus has already moved on; then nothing is chosen.
        if (!list_->hasFocus())
            return;
        QItemSelectionModel* selection = list_->selectionModel();
        const QModelIndexList selected = selection->selectedRows();
        // With nothing selected the first row is taken; for an empty model that index is invalid
        // and the call stops.
        const QModelIndex row = !selected.isEmpty() ? selected.first() : list_->model()->index(0, 0);
        if (!row.isValid())
            return;
        // Qt may have made the first row current already; it is told anew.
        selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    void CopySelectedRows() const
    {
        QModelIndexList rows = list_->selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        // Selection order follows the clicks; sorting puts the rows in model order, top to bottom.
        std::sort(rows.begin(), rows.end());
        const QAbstractItemModel* model = list_->model();
        QStringList lines;
        for (const QModelIndex& row : rows) {
            QStringList cells;
            // Every column of the row is copied, shown or not, counted under the row's own parent.
            for (int column = 0; column < model->columnCount(row.parent()); ++column)
                cells << model->index(row.row(), column, row.parent()).data().toString();
            lines << cells.join(u'\t');
        }
        QGuiApplication::clipboard()->setText(lines.join(u'\n'));
    }

    QTreeView* list_;
};

}  // namespace

// The pointer is not kept: the list, as the filter's parent, deletes it.
void GiveReportListKeys(QTreeView* list) { new ReportListKeys(list); }

}  // namespace toolkit
