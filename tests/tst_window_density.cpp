// The window on a screen of twice the usual density (QT_SCALE_FACTOR=2): it
// covers twice its size in device pixels, and its glyphs and icon come from
// pictures drawn at that density rather than enlarged ones.

#include <QtTest>

#include <QPushButton>

#include "MainIcon.h"
#include "formPortKontrol.h"
#include "support/ScriptedWindow.h"
#include "toolkit/Forms.h"

namespace {

// The same value is put into QT_SCALE_FACTOR in main and expected back as the window's device
// pixel ratio.
constexpr qreal Density = 2;

using Fixture = fake::ScriptedWindow;

// Only the pixels count, not the density a picture is marked for.
QImage pixelsOf(QImage image)
{
    // With the ratio reset and the format made uniform, a picture loaded from a file and one
    // rendered by an icon compare pixel by pixel.
    image.setDevicePixelRatio(1);
    return image.convertToFormat(QImage::Format_ARGB32);
}
QImage pixelsOf(const QPixmap& pixmap) { return pixelsOf(pixmap.toImage()); }
QImage picture(const QString& resource) { return pixelsOf(QImage(resource)); }

}  // namespace

class WindowDensityTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { toolkit::Application().Title = u"QXPort"; }

    void windowCoversTwiceItsSizeInDevicePixels()
    {
        Fixture f;
        QVERIFY(f.show());
        // A ratio of 2 here shows that the scale factor set in main took effect.
        QCOMPARE(f.window->windowHandle()->devicePixelRatio(), Density);
        // The size stays 784x541 in logical pixels. The grab must cover 1568x1082 device pixels.
        QCOMPARE(f.window->size(), QSize(784, 541));
        const QPixmap shown = f.window->grab();
        QCOMPARE(shown.devicePixelRatio(), Density);
        QCOMPARE(shown.size(), QSize(784, 541) * Density);
    }

    void glyphsAreDrawnAtTheDensity_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("picture");
        QTest::newRow("T&azele") << "BitBtn4" << ":/images/Refresh@2x.png";
        QTest::newRow("&Seçilen") << "BitBtn1" << ":/images/CloseProgram@2x.png";
        QTest::newRow("&Tüm") << "BitBtn2" << ":/images/CloseProgram@2x.png";
        QTest::newRow("&Kapat") << "BitBtn3" << ":/images/Cancel@2x.png";
    }
    void glyphsAreDrawnAtTheDensity()
    {
        QFETCH(QString, button);
        QFETCH(QString, picture);
        Fixture f;
        const auto* control = f.window->findChild<QPushButton*>(button);
        // The icon is asked for its pixmap at density 2. For example, an icon size of 16x16 must
        // give 32x32 device pixels.
        const QPixmap glyph = control->icon().pixmap(control->iconSize(), Density);
        QCOMPARE(glyph.size(), control->iconSize() * Density);
        // The pixels must equal the @2x resource, which shows the picture was drawn for the
        // density rather than enlarged. The leading :: reaches the helper function, because a
        // local QString named picture hides it.
        QCOMPARE(pixelsOf(glyph), ::picture(picture));
    }

    void iconIsDrawnForEachSizeAndDensity_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<qreal>("density");
        QTest::addColumn<QString>("picture");
        // Logical size times density picks the picture in device pixels. For example, 32 at
        // density 2 must give the 64-pixel image.
        QTest::newRow("the window's, 32") << 32 << qreal(1) << ":/images/MainIcon32.png";
        QTest::newRow("the window's at twice the density") << 32 << Density << ":/images/MainIcon64.png";
        QTest::newRow("16 at twice the density") << 16 << Density << ":/images/MainIcon32.png";
        // 128 at density 2 asks for 256 device pixels, so the 256 image must be chosen.
        QTest::newRow("128 at twice the density") << 128 << Density << ":/images/MainIcon256.png";
        QTest::newRow("24") << 24 << qreal(1) << ":/images/MainIcon24.png";
    }
    void iconIsDrawnForEachSizeAndDensity()
    {
        QFETCH(int, size);
        QFETCH(qreal, density);
        QFETCH(QString, picture);
        // MainIcon is built fresh for each row and compared as plain pixels.
        QCOMPARE(pixelsOf(MainIcon().pixmap(QSize(size, size), density)), ::picture(picture));
    }
};

int main(int argc, char* argv[])
{
    // The variable must be set before QApplication is constructed, because Qt reads the scale
    // factor at startup. That is why this file has its own main.
    qputenv("QT_SCALE_FACTOR", QByteArray::number(Density));
    QApplication app(argc, argv);
    WindowDensityTest test;
    // Lets QFINDTESTDATA look up files relative to this source.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_density.moc"
