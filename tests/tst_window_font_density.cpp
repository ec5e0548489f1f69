// The window with Qt's scaling turned off (QT_ENABLE_HIGHDPI_SCALING=0) on a
// desktop whose font density is above 96 dots per inch (QT_FONT_DPI;
// tests/CMakeLists.txt runs it at 144 and 192, and plainly at 96): the fonts
// grow with that density and the design with them, so that every caption
// and cell keeps its room and the radio items their rows.

#include <QtTest>

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

#include "formPortKontrol.h"
#include "support/ScriptedWindow.h"
#include "toolkit/Forms.h"
#include "toolkit/qt/Panel.h"

namespace {

using Fixture = fake::ScriptedWindow;

QSize Scaled(const QSize& size, double scale)
{
    return {int(std::lround(size.width() * scale)), int(std::lround(size.height() * scale))};
}

// Whether a length is the design's, scaled, give or take the rounding of
// the edges.
bool IsScaled(const QSize& size, const QSize& design, double scale)
{
    const QSize expected = Scaled(design, scale);
    return qAbs(size.width() - expected.width()) <= 1 && qAbs(size.height() - expected.height()) <= 1;
}

}  // namespace

class WindowFontDensityTest : public QObject {
    Q_OBJECT

    double scale = 1;

private slots:
    // The fixture: the fonts' density is the one set, and Qt scales nothing.
    void initTestCase()
    {
        toolkit::Application().Title = u"QXPort";
        Fixture f;
        QVERIFY(f.show());
        const int density = f.window->logicalDpiY();
        if (qEnvironmentVariableIsSet("QT_FONT_DPI"))
            QCOMPARE(density, qEnvironmentVariableIntValue("QT_FONT_DPI"));
        QCOMPARE(f.window->windowHandle()->devicePixelRatio(), qreal(1));
        scale = density / 96.0;
    }

    void windowAndControlsGrowWithTheFonts_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QSize>("design");
        QTest::newRow("the window") << "frmPortKontrol" << QSize(784, 541);
        QTest::newRow("the radio group") << "RadioGroup1" << QSize(147, 131);
        QTest::newRow("a button") << "BitBtn3" << QSize(145, 33);
    }
    void windowAndControlsGrowWithTheFonts()
    {
        QFETCH(QString, control);
        QFETCH(QSize, design);
        Fixture f;
        QVERIFY(f.show());
        const QWidget* widget = control == f.window->objectName() ? f.window.get() : f.window->findChild<QWidget*>(control);
        QVERIFY(widget != nullptr);
        QVERIFY2(IsScaled(widget->size(), design, scale),
                 qPrintable(QStringLiteral("%1x%2").arg(widget->width()).arg(widget->height())));
    }

    void buttonsHoldTheirCaptionAndGlyph()
    {
        Fixture f;
        QVERIFY(f.show());
        for (const QPushButton* button : f.window->findChildren<QPushButton*>()) {
            const QSize needed = button->sizeHint();
            QVERIFY2(needed.width() <= button->width() && needed.height() <= button->height(),
                     qPrintable(button->text()));
        }
    }

    // Each glyph is drawn at the fonts' density, not left at the design's size.
    void glyphsGrowWithTheFonts_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QSize>("design");
        QTest::newRow("T&azele") << "BitBtn4" << QSize(32, 32);
        QTest::newRow("&Seçilen") << "BitBtn1" << QSize(16, 16);
        QTest::newRow("&Kapat") << "BitBtn3" << QSize(16, 16);
    }
    void glyphsGrowWithTheFonts()
    {
        QFETCH(QString, button);
        QFETCH(QSize, design);
        Fixture f;
        const auto* control = f.window->findChild<QPushButton*>(button);
        QVERIFY(IsScaled(control->iconSize(), design, scale));
        QCOMPARE(control->icon().pixmap(control->iconSize()).size(), control->iconSize());
    }

    void radioItemsHaveARowOfTheirTextsHeightEach()
    {
        Fixture f;
        QVERIFY(f.show());
        const toolkit::TRadioGroup* group = f.window->RadioGroup1;
        int previousBottom = -1;
        for (int i = 0; i < 7; ++i) {
            const QAbstractButton* item = group->Button(i);
            const QRect place = item->geometry();
            QVERIFY2(group->contentsRect().contains(place), qPrintable(item->text()));
            QVERIFY2(place.height() >= item->fontMetrics().height(), qPrintable(item->text()));
            QVERIFY2(place.width() >= item->sizeHint().width(), qPrintable(item->text()));
            QVERIFY(place.top() > previousBottom);
            previousBottom = place.bottom();
        }
    }

    void headingAndColumnCaptionsFit()
    {
        Fixture f;
        QVERIFY(f.show());
        const toolkit::TPanel* heading = f.window->findChild<toolkit::TPanel*>(QStringLiteral("Panel5"));
        const QRect room = heading->contentsRect();
        QVERIFY(heading->fontMetrics().horizontalAdvance(heading->Caption()) <= room.width());
        QVERIFY(heading->fontMetrics().height() <= room.height());
        const QHeaderView* header = f.window->ListView1->header();
        for (int column = 0; column < header->count(); ++column) {
            const QString caption = f.window->ListView1->headerItem()->text(column);
            QVERIFY2(header->fontMetrics().horizontalAdvance(caption) < header->sectionSize(column), qPrintable(caption));
        }
    }
};

QTEST_MAIN(WindowFontDensityTest)
#include "tst_window_font_density.moc"
