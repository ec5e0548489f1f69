// What the window draws, as a picture of it shows, at the scale factor that
// tests/CMakeLists.txt gives each run (QT_SCALE_FACTOR; 1 when unset):
// - every frame and bevel keeps its line on each of its four sides, on the
//   outermost device pixels of its area, as thick on every side;
// - the radio circles stand out from the window under light and dark palettes.

#include <QtTest>

#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyleOption>

#include <cmath>

#include "formPortKontrol.h"
#include "support/ScriptedWindow.h"
#include "toolkit/Forms.h"
#include "toolkit/qt/Panel.h"

using toolkit::TPanel;

namespace {

using Fixture = fake::ScriptedWindow;

// The colours of one frame's sides.
struct SideColors {
    QColor top, left, bottom, right;
};

SideColors Plain(const QColor& color) { return {color, color, color, color}; }

SideColors Shaded(const QPalette& palette, bool sunken)
{
    const QColor dark = palette.color(QPalette::Dark);
    const QColor light = palette.color(QPalette::Light);
    return sunken ? SideColors{dark, dark, light, light} : SideColors{light, light, dark, dark};
}

// A panel's bevels as its design gives them: the outer one along its edge,
// the inner one inside the outer bevel and the border.
QRect BevelArea(const TPanel& panel, bool outer)
{
    const int inset = outer ? 0 : (panel.BevelOuter() != TPanel::bvNone ? 1 : 0) + panel.BorderWidth();
    return panel.rect().adjusted(inset, inset, -inset, -inset);
}

qreal Luminance(const QColor& color)
{
    const auto linear = [](qreal channel) {
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
}

qreal Contrast(const QColor& a, const QColor& b)
{
    const qreal la = Luminance(a), lb = Luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// Colour roles of a palette, as a desktop theme hands them to the program.
QPalette PaletteOf(const QMap<QPalette::ColorRole, QString>& colors)
{
    QPalette palette;
    for (auto role = colors.cbegin(); role != colors.cend(); ++role)
        palette.setColor(role.key(), QColor(role.value()));
    return palette;
}

}  // namespace

class WindowDrawingTest : public QObject {
    Q_OBJECT

    qreal scale = 1;
    QPalette desktopPalette;

    // The window as a picture in device pixels, and the place of a control's
    // area in it, in the window's own pixels.
    static QImage pictureOf(QWidget& window) { return window.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    static QRect placeInWindow(const QWidget& control, const QRect& area, const QWidget& window)
    {
        return area.translated(control.mapTo(&window, QPoint(0, 0)));
    }

    // The device pixels of one side's line, from the area's edge inwards,
    // and the pixels just outside and just inside it, which are not the line's.
    void verifySide(const QImage& picture, const QString& side, const QColor& color, const QPoint& outside,
                    const QList<QPoint>& line, const QPoint& inside) const
    {
        const auto at = [&](const QPoint& point) { return picture.pixelColor(point).name(); };
        for (const QPoint& point : line)
            QVERIFY2(at(point) == color.name(), qPrintable(QStringLiteral("%1 side at (%2, %3): %4 instead of %5")
                                                               .arg(side)
                                                               .arg(point.x())
                                                               .arg(point.y())
                                                               .arg(at(point), color.name())));
        QVERIFY2(at(outside) != color.name(), qPrintable(side + QStringLiteral(" side: the line reaches outside")));
        QVERIFY2(at(inside) != color.name(), qPrintable(side + QStringLiteral(" side: the line is too thick")));
    }

    void verifyFrame(const QImage& picture, const QRect& place, const SideColors& colors) const
    {
        // The line's thickness in device pixels: whole, one at least.
        const int thickness = qMax(1, int(std::floor(scale)));
        const int left = qRound(place.left() * scale);
        const int top = qRound(place.top() * scale);
        const int right = qRound((place.right() + 1) * scale);  // just past the area
        const int bottom = qRound((place.bottom() + 1) * scale);
        const int middleX = (left + right) / 2;
        const int middleY = (top + bottom) / 2;
        const auto column = [&](int from) {
            QList<QPoint> points;
            for (int y = from; y < from + thickness; ++y)
                points << QPoint(middleX, y);
            return points;
        };
        const auto row = [&](int from) {
            QList<QPoint> points;
            for (int x = from; x < from + thickness; ++x)
                points << QPoint(x, middleY);
            return points;
        };
        verifySide(picture, QStringLiteral("top"), colors.top, {middleX, top - 1}, column(top),
                   {middleX, top + thickness});
        verifySide(picture, QStringLiteral("left"), colors.left, {left - 1, middleY}, row(left),
                   {left + thickness, middleY});
        verifySide(picture, QStringLiteral("bottom"), colors.bottom, {middleX, bottom}, column(bottom - thickness),
                   {middleX, bottom - thickness - 1});
        verifySide(picture, QStringLiteral("right"), colors.right, {right, middleY}, row(right - thickness),
                   {right - thickness - 1, middleY});
    }

private slots:
    void initTestCase()
    {
        toolkit::Application().Initialize();
        toolkit::Application().Title = u"QXPort";
        scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1;
        desktopPalette = QApplication::palette();
    }
    void cleanup() { QApplication::setPalette(desktopPalette); }

    void windowIsDrawnAtTheScale()
    {
        Fixture f;
        QVERIFY(f.show());
        QCOMPARE(f.window->windowHandle()->devicePixelRatio(), scale);
    }

    void framesKeepEverySide_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("outerBevel");  // for a panel: which of its bevels
        QTest::newRow("the memo's box") << "Memo1" << false;
        QTest::newRow("the status panel") << "StatusBar1Panel0" << false;
        QTest::newRow("the lower panel's inner bevel") << "Panel2" << false;
        QTest::newRow("the list panel's outer bevel") << "Panel3" << true;
        QTest::newRow("the list panel's inner bevel") << "Panel3" << false;
        QTest::newRow("the button panel's bevel") << "Panel4" << true;
        QTest::newRow("the list heading's bevel") << "Panel5" << true;
    }
    void framesKeepEverySide()
    {
        QFETCH(QString, control);
        QFETCH(bool, outerBevel);
        Fixture f;
        f.window->resize(800, 560);  // off the design size, so that the anchors move every edge
        QVERIFY(f.show());
        auto* widget = f.window->findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        const QPalette& palette = widget->palette();
        QRect area = widget->rect();
        SideColors colors;
        if (auto* panel = qobject_cast<TPanel*>(widget)) {
            area = BevelArea(*panel, outerBevel);
            colors = Shaded(palette, (outerBevel ? panel->BevelOuter() : panel->BevelInner()) == TPanel::bvLowered);
        } else if (qobject_cast<QPlainTextEdit*>(widget)) {
            colors = Plain(palette.color(QPalette::WindowText));
        } else {
            colors = Shaded(palette, qobject_cast<QLabel*>(widget)->frameShadow() == QFrame::Sunken);
        }
        verifyFrame(pictureOf(*f.window), placeInWindow(*widget, area, *f.window), colors);
    }

    void radioCirclesStandOutFromTheWindow_data()
    {
        QTest::addColumn<QPalette>("palette");
        QTest::newRow("the style's own") << QPalette();
        QTest::newRow("a dark qt6ct scheme")
            << PaletteOf({{QPalette::Window, "#222020"},     {QPalette::WindowText, "#ffffff"},
                          {QPalette::Base, "#3d3d3d"},       {QPalette::Text, "#ffffff"},
                          {QPalette::Button, "#424245"},     {QPalette::ButtonText, "#ffffff"},
                          {QPalette::Light, "#979797"},      {QPalette::Dark, "#302f2e"},
                          {QPalette::Mid, "#4a4947"},        {QPalette::Shadow, "#e7e4e0"},
                          {QPalette::Highlight, "#12608a"}, {QPalette::HighlightedText, "#f9f9f9"}});
        QTest::newRow("GTK's dark theme")
            << PaletteOf({{QPalette::Window, "#323232"},     {QPalette::WindowText, "#f0f0f0"},
                          {QPalette::Base, "#242424"},       {QPalette::Text, "#f0f0f0"},
                          {QPalette::Button, "#323232"},     {QPalette::ButtonText, "#f0f0f0"},
                          {QPalette::Light, "#4b4b4b"},      {QPalette::Dark, "#212121"},
                          {QPalette::Mid, "#262626"},        {QPalette::Shadow, "#191919"},
                          {QPalette::Highlight, "#308cc6"}, {QPalette::HighlightedText, "#f0f0f0"}});
    }
    void radioCirclesStandOutFromTheWindow()
    {
        QFETCH(QPalette, palette);
        QApplication::setPalette(palette);
        Fixture f;
        QVERIFY(f.show());
        const QImage picture = pictureOf(*f.window);
        const QColor window = f.window->palette().color(QPalette::Window);
        for (QRadioButton* button : f.window->findChildren<QRadioButton*>()) {
            if (button->isChecked())
                continue;
            QStyleOptionButton option;
            option.initFrom(button);
            const QRect circle = placeInWindow(
                *button, button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button), *f.window);
            qreal strongest = 1;
            for (int y = qRound(circle.top() * scale); y < qRound((circle.bottom() + 1) * scale); ++y)
                for (int x = qRound(circle.left() * scale); x < qRound((circle.right() + 1) * scale); ++x)
                    strongest = qMax(strongest, Contrast(picture.pixelColor(x, y), window));
            // The contrast the accessibility guidelines ask of a control's outline.
            QVERIFY2(strongest >= 3, qPrintable(QStringLiteral("%1: %2:1").arg(button->text()).arg(strongest)));
        }
    }
};

QTEST_MAIN(WindowDrawingTest)
#include "tst_window_drawing.moc"
