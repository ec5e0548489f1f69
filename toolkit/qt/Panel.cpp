/*
 * Draws a panel as an outer bevel, a blank border, an inner bevel and then its caption, from the
 * outside in. Inset counts the pixels these take up and makes them the contents margins, so child
 * layouts sit inside the frame. The bevel and border setters recompute the inset; the caption and
 * alignment setters only repaint.
 */
#include "Panel.h"

#include "FrameLines.h"

#include <QPainter>

namespace toolkit {

namespace {

// Draws a one-pixel bevel along the edge of `area` and returns what lies inside it.
QRect DrawBevel(QPainter& painter, const QRect& area, TPanel::TBevelCut bevel, const QPalette& palette)
{
    if (bevel == TPanel::bvNone)
        return area;
    DrawShadeFrame(painter, area, palette, bevel == TPanel::bvLowered, 1);
    // Each bevel is one pixel wide on every side.
    return area.adjusted(1, 1, -1, -1);
}

}  // namespace

TPanel::TPanel(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    UpdateInset();
}

void TPanel::SetBevelOuter(TBevelCut bevel)
{
    bevelOuter_ = bevel;
    UpdateInset();
}

void TPanel::SetBevelInner(TBevelCut bevel)
{
    bevelInner_ = bevel;
    UpdateInset();
}

void TPanel::SetBorderWidth(int width)
{
    borderWidth_ = width;
    UpdateInset();
}

void TPanel::SetCaption(const QString& caption)
{
    caption_ = caption;
    update();
}

void TPanel::SetAlignment(Qt::Alignment alignment)
{
    alignment_ = alignment;
    update();
}

int TPanel::Inset() const
{
    // A border of 2 with both bevels drawn gives an inset of 2 + 1 + 1 = 4, the same space
    // paintEvent takes.
    return borderWidth_ + (bevelOuter_ != bvNone ? 1 : 0) + (bevelInner_ != bvNone ? 1 : 0);
}

void TPanel::UpdateInset()
{
    const int inset = Inset();
    setContentsMargins(inset, inset, inset, inset);
    update();
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Drawn from the outside in: each step draws within what the previous step left.
    QRect area = DrawBevel(painter, rect(), bevelOuter_, palette());
    area.adjust(borderWidth_, borderWidth_, -borderWidth_, -borderWidth_);
    area = DrawBevel(painter, area, bevelInner_, palette());
    if (!caption_.isEmpty())
        painter.drawText(area, static_cast<int>(alignment_) | Qt::TextSingleLine, caption_);
}

}  // namespace toolkit
