// Draws the window's glyphs and the program's icon into PNG files, and the
// icon of the Windows program. The PNGs beside this file are its output:
// compiled in through app/QXPort.qrc, and the icon's sizes installed into the
// desktop's icon theme; so is app/windows/QXPort.ico, every size of the
// Windows icon in one file. The build makes this program as draw_images; run
// it again only to change an image:
//   build/packaging/draw_images app/resources app/windows
// Every image is drawn in its design coordinates, scaled to the size wanted,
// so a glyph's @2x file (for screens of twice the density) and each size of
// the icon are drawn sharp rather than enlarged from a smaller picture.

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

// The icon at the sizes of the desktop's icon theme and of Windows' views and
// densities (20 and 40 are 16 and 32 at 125 %); the window's is 32.
constexpr int IconSizes[] = {16, 20, 24, 32, 40, 48, 64, 128, 256};
// What the Windows icon holds: its views' sizes up to 256.
constexpr int WindowsIconSizes[] = {16, 20, 24, 32, 40, 48, 64, 256};

QImage IconAt(int size) { return Draw(32, size, MainIcon); }

void AddIcon(std::vector<Output>& outputs)
{
    for (const int size : IconSizes)
        outputs.push_back({QStringLiteral("MainIcon%1.png").arg(size), IconAt(size)});
}

void AppendLittleEndian(QByteArray& bytes, quint32 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.append(char((value >> (8 * i)) & 0xff));
}

// One image of an icon file as Windows reads it before Vista too: a device
// independent bitmap of 32 bits per pixel (blue, green, red, alpha), bottom
// row first, twice as high as the image for the transparency mask behind it
// (a bit set where the image is fully transparent, each row padded to 32
// bits).
QByteArray IconBitmap(const QImage& image)
{
    const int size = image.width();
    const int maskRowBytes = (size + 31) / 32 * 4;
    QByteArray bytes;
    for (const quint32 value : {40u, quint32(size), quint32(2 * size)})
        AppendLittleEndian(bytes, value, 4);
    AppendLittleEndian(bytes, 1, 2);   // planes
    AppendLittleEndian(bytes, 32, 2);  // bits per pixel
    AppendLittleEndian(bytes, 0, 4);   // not compressed
    AppendLittleEndian(bytes, quint32(size * size * 4 + size * maskRowBytes), 4);
    for (int i = 0; i < 4; ++i)
        AppendLittleEndian(bytes, 0, 4);  // resolution and palette: none
    for (int y = size - 1; y >= 0; --y) {
        for (int x = 0; x < size; ++x) {
            const QRgb pixel = image.pixel(x, y);
            for (const int channel : {qBlue(pixel), qGreen(pixel), qRed(pixel), qAlpha(pixel)})
                bytes.append(char(channel));
        }
    }
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskRowBytes, '\0');
        for (int x = 0; x < size; ++x) {
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        }
        bytes.append(row);
    }
    return bytes;
}

QByteArray Png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The Windows icon file: a directory of its images, then the images; the
// 256 px one as a PNG, which Windows reads since Vista and which keeps the
// file small.
QByteArray WindowsIcon()
{
    std::vector<QByteArray> images;
    for (const int size : WindowsIconSizes)
        images.push_back(size == 256 ? Png(IconAt(size)) : IconBitmap(IconAt(size)));
    QByteArray file;
    AppendLittleEndian(file, 0, 2);
    AppendLittleEndian(file, 1, 2);  // an icon, not a cursor
    AppendLittleEndian(file, quint32(images.size()), 2);
    quint32 offset = quint32(6 + 16 * images.size());
    for (std::size_t i = 0; i < images.size(); ++i) {
        const int size = WindowsIconSizes[i];
        file.append(char(size % 256));  // 0 stands for 256
        file.append(char(size % 256));
        file.append(char(0));  // no palette
        file.append(char(0));
        AppendLittleEndian(file, 1, 2);   // planes
        AppendLittleEndian(file, 32, 2);  // bits per pixel
        AppendLittleEndian(file, quint32(images[i].size()), 4);
        AppendLittleEndian(file, offset, 4);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images)
        file.append(image);
    return file;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);  // drawing into images needs no display
    const QDir folder(argc > 1 ? argv[1] : ".");
    const QDir windowsFolder(argc > 2 ? argv[2] : ".");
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
    QFile icon(windowsFolder.filePath(QStringLiteral("QXPort.ico")));
    if (!icon.open(QIODevice::WriteOnly) || icon.write(WindowsIcon()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(icon.fileName()));
        return 1;
    }
    return 0;
}
