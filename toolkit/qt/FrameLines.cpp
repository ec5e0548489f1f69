#include "FrameLines.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace toolkit {

namespace {

// The painter set to draw in device pixels, and the area's place there;
// restores the painter on the way out.
class DevicePixels {
public:
    DevicePixels(QPainter& painter, const QRect& area, int lineWidth) : painter_(painter)
    {
        const QTransform toDevice = painter.deviceTransform();
        // Qt clips a widget to its edges rounded to device pixels; so do the lines.
        const QRectF mapped = toDevice.mapRect(QRectF(area));
        area_ = QRect(QPoint(qRound(mapped.left()), qRound(mapped.top())),
                      QPoint(qRound(mapped.right()) - 1, qRound(mapped.bottom()) - 1));
        across_ = Thickness(lineWidth, toDevice.m11());
        down_ = Thickness(lineWidth, toDevice.m22());
        painter.save();
        painter.setWorldTransform(toDevice.inverted() * painter.worldTransform());
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    ~DevicePixels() { painter_.restore(); }
    DevicePixels(const DevicePixels&) = delete;
    DevicePixels& operator=(const DevicePixels&) = delete;

    void Top(const QColor& color) const { Fill(QRect(area_.left(), area_.top(), area_.width(), down_), color); }
    void Left(const QColor& color) const { Fill(QRect(area_.left(), area_.top(), across_, area_.height()), color); }
    // The bottom and right sides leave the corners that the top and left sides took.
    void Bottom(const QColor& color) const
    {
        Fill(QRect(area_.left() + across_, area_.bottom() - down_ + 1, area_.width() - across_, down_), color);
    }
    void Right(const QColor& color) const
    {
        Fill(QRect(area_.right() - across_ + 1, area_.top() + down_, across_, area_.height() - down_), color);
    }

private:
    // A line keeps its width in whole device pixels: one at least, never a
    // fraction that rounding would give to some sides only.
    static int Thickness(int lineWidth, qreal scale)
    {
        return std::max(1, static_cast<int>(std::floor(lineWidth * scale)));
    }

    void Fill(const QRect& line, const QColor& color) const
    {
        if (line.isValid())
            painter_.fillRect(line, color);
    }

    QPainter& painter_;
    QRect area_;
    int across_ = 1;  // width of the left and right sides
    int down_ = 1;    // height of the top and bottom sides
};

// The top and left sides in one colour, the bottom and right ones in another.
void DrawSides(QPainter& painter, const QRect& area, int lineWidth, const QColor& topLeft, const QColor& bottomRight)
{
    if (lineWidth <= 0 || area.isEmpty())
        return;
    const DevicePixels device(painter, area, lineWidth);
    device.Top(topLeft);
    device.Left(topLeft);
    device.Bottom(bottomRight);
    device.Right(bottomRight);
}

}  // namespace

void DrawPlainFrame(QPainter& painter, const QRect& area, const QColor& color, int lineWidth)
{
    DrawSides(painter, area, lineWidth, color, color);
}

void DrawShadeFrame(QPainter& painter, const QRect& area, const QPalette& palette, bool sunken, int lineWidth)
{
    const QColor dark = palette.color(QPalette::Dark);
    const QColor light = palette.color(QPalette::Light);
    DrawSides(painter, area, lineWidth, sunken ? dark : light, sunken ? light : dark);
}

}  // namespace toolkit
