#pragma once
// Frame lines drawn on whole device pixels. At a fractional scale factor a
// one-pixel line of the painter's own falls between device pixels: one side
// of a frame vanishes while another doubles. These lines cover the outermost
// device pixels of their area, as many on every side.

#include <QColor>
#include <QPalette>
#include <QRect>

class QPainter;

namespace toolkit {

// A flat frame of the given colour along the edge of `area`.
void DrawPlainFrame(QPainter& painter, const QRect& area, const QColor& color, int lineWidth);

// A shaded frame: the top and left sides dark and the others light when it is
// sunken, the other way round when it is raised.
void DrawShadeFrame(QPainter& painter, const QRect& area, const QPalette& palette, bool sunken, int lineWidth);

}  // namespace toolkit
