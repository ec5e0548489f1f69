// Draws the window's glyphs and the program's icon into PNG files. The PNGs
// beside this file are its output: compiled in through app/QXPort.qrc, and the
// icon's sizes installed into the desktop's icon theme. The build makes this
// program as draw_images; run it again only to change an image:
//   build/packaging/draw_images app/resources
// Every image is drawn in its design coordinates, scaled to the size wanted,
// so a glyph's @2x file (for screens of twice the density) and each size of
// the icon are drawn sharp rather than enlarged from a smaller picture.

#include <QDir>
#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Painting = std::function<void(QPainter&)>;

// `paint` draws in a square of `designSize`; the image is `size` pixels wide.
QImage Draw(int designSize, int size, const Painting& paint)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(double(size) / designSize, double(size) / designSize);
    paint(painter);
    return image;
}

// A point on the circle around `centre`, at `degrees` counter-clockwise from
// three o'clock.
QPointF OnCircle(QPointF centre, double radius, double degrees)
{
    const double radians = degrees * M_PI / 180.0;
    return centre + QPointF(radius * std::cos(radians), -radius * std::sin(radians));
}

// An arc that turns counter-clockwise from `from` to `to` degrees, ending in an arrowhead.
void CirclingArrow(QPainter& painter, QPointF centre, double radius, double from, double to)
{
    const QRectF circle(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath arc;
    arc.arcMoveTo(circle, from);
    arc.arcTo(circle, from, to - from - 18);
    for (const auto& [colour, width] : {std::pair{QColor(0x1e, 0x6b, 0x1e), 6.0}, {QColor(0x4c, 0xc2, 0x3c), 3.5}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(arc);
    }
    // The head: its tip on the circle at `to`, its base across the arc's end.
    const QPointF tip = OnCircle(centre, radius, to);
    const QPointF base = OnCircle(centre, radius, to - 22);
    const QPointF outward = (base - centre) / radius;
    QPolygonF head;
    head << tip << base + outward * 6.5 << base - outward * 6.5;
    painter.setPen(QPen(QColor(0x1e, 0x6b, 0x1e), 1.2));
    painter.setBrush(QColor(0x4c, 0xc2, 0x3c));
    painter.drawPolygon(head);
}

void Refresh(QPainter& painter)
{
    const QPointF centre(16, 16);
    CirclingArrow(painter, centre, 10.5, 30, 190);
    CirclingArrow(painter, centre, 10.5, 210, 370);
}

void CloseProgram(QPainter& painter)
{
    QRadialGradient shade(QPointF(6, 5), 9);
    shade.setColorAt(0, QColor(0xff, 0x70, 0x60));
    shade.setColorAt(1, QColor(0xc0, 0x10, 0x10));
    painter.setPen(QPen(QColor(0x80, 0x00, 0x00), 1));
    painter.setBrush(shade);
    painter.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(5, 5), QPointF(11, 11));
    painter.drawLine(QPointF(11, 5), QPointF(5, 11));
}

void Cancel(QPainter& painter)
{
    for (const auto& [colour, width] : {std::pair{QColor(0x90, 0x00, 0x00), 4.0}, {QColor(0xe8, 0x20, 0x20), 2.4}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::SquareCap));
        painter.drawLine(QPointF(3, 3), QPointF(13, 13));
        painter.drawLine(QPointF(13, 3), QPointF(3, 13));
    }
}

// A small computer: a monitor with a blue screen on a stand, its top-left at `at`.
void Computer(QPainter& painter, QPointF at)
{
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    painter.setBrush(QColor(0xd8, 0xd8, 0xd0));
    painter.drawRect(QRectF(at.x() + 0.5, at.y() + 0.5, 12, 9));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x28, 0x5c, 0xd8));
    painter.drawRect(QRectF(at.x() + 2, at.y() + 2, 9, 6));
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
    painter.setBrush(QColor(0xb0, 0xb0, 0xa8));
    painter.drawRect(QRectF(at.x() + 3.5, at.y() + 10.5, 6, 2));
}

void MainIcon(QPainter& painter)
{
    const QPointF hub(16, 17);
    const QPointF places[] = {{1, 1}, {19, 1}, {10, 19}};
    painter.setPen(QPen(QColor(0x10, 0x80, 0x20), 2));
    for (const QPointF& place : places)
        painter.drawLine(hub, place + QPointF(6.5, 6));
    painter.setBrush(QColor(0x30, 0xc0, 0x40));
    painter.drawEllipse(hub, 2.5, 2.5);
    for (const QPointF& place : places)
        Computer(painter, place);
}

struct Output {
    QString fileName;
    QImage image;
};

// A glyph at its design size and at twice the density.
void AddGlyph(std::vector<Output>& outputs, const char* name, int designSize, const Painting& paint)
{
    outputs.push_back({QStringLiteral("%1.png").arg(name), Draw(designSize, designSize, paint)});
    outputs.push_back({QStringLiteral("%1@2x.png").arg(name), Draw(designSize, 2 * designSize, paint)});
}

// The icon at the sizes of the desktop's icon theme; the window's is 32.
void AddIcon(std::vector<Output>& outputs)
{
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        outputs.push_back({QStringLiteral("MainIcon%1.png").arg(size), Draw(32, size, MainIcon)});
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);  // drawing into images needs no display
    const QDir folder(argc > 1 ? argv[1] : ".");
    std::vector<Output> outputs;
    AddGlyph(outputs, "Refresh", 32, Refresh);
    AddGlyph(outputs, "CloseProgram", 16, CloseProgram);
    AddGlyph(outputs, "Cancel", 16, Cancel);
    AddIcon(outputs);
    for (const auto& [name, image] : outputs) {
        if (!image.save(folder.filePath(name))) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(folder.filePath(name)));
            return 1;
        }
    }
    return 0;
}
