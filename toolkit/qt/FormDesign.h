#pragma once
// What a form description states beyond Qt Designer's own properties, carried
// as dynamic properties of its controls:
// - "anchors": the edges of its parent that a control keeps its distance to,
//   a comma-separated choice of akLeft, akTop, akRight, akBottom. A control
//   anchored to both edges of a direction stretches with its parent; to the
//   far edge only, it moves with it; otherwise it stays. The distances are the
//   ones at the design size.
// - "columnWidths": the widths of a tree or list view's columns, in order.
// - "cancel": true on the form's cancel button, which an Esc clicks wherever
//   the focus is, save in a multi-line text field, which takes Esc for itself.
// The design's pixels are scaled by the fonts' density where Qt does not
// scale them (toolkit/qt/DesignScale.h).
// Every form also gets the keyboard behaviour of the platform's forms that
// Qt's controls lack: Enter clicks the focused push button (no form here has
// a default button), and a read-only plain text field has a caret and selects
// with the keyboard as well as the mouse. A list that selects whole rows
// gets the keys of a report list (toolkit/qt/ReportList.h), and a screen reader
// the toolkit's own accessible views (toolkit/qt/Accessibility.h).

class QRect;
class QWidget;

namespace toolkit {

// Applies all this to the controls of a form that has just been set up, still
// at its design size.
void ApplyFormDesign(QWidget* form);

// Gives a control of such a form a new place, whose distances to its parent's
// edges its anchors then keep.
void MoveAnchored(QWidget* control, const QRect& place);

}  // namespace toolkit
