#pragma once
// What a screen reader learns of the toolkit's controls where Qt's own
// accessible views would mislead it (Qt reports every QFrame as a frame, which
// readers take for a window, and a top-level plain widget as a filler):
// - a top-level window is a window (a frame to AT-SPI), active while it has
//   the focus;
// - a panel is a pane; a panel that only shows its caption is that text;
// - a radio group is a grouping named by its caption without the blanks
//   around it, and never claims the focus its checked button holds;
// - a size grip is named.
// The views are in force from the application object's start.

class QWidget;

namespace toolkit {

// Names the size grips of a form that has just been set up.
void NameSizeGrips(QWidget* form);

}  // namespace toolkit
