#pragma once
// The keyboard behaviour of the platform's report lists (a table of rows
// selected whole) that Qt's item views lack:
// - entering the list by keyboard selects its current row, the first when it
//   has none, so the selection is always where the keyboard is;
// - only a list that has the focus marks a row as current, so a screen reader
//   never finds a row focused after the focus has moved on;
// - Ctrl+C copies the selected rows, their cells separated by tabs, one row a
//   line.

class QTreeView;

namespace toolkit {

void GiveReportListKeys(QTreeView* list);

}  // namespace toolkit
