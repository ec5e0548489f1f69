// The status line on a desktop whose font is larger than the window's: the
// program, started under the GTK and the qt6ct platform themes set to a
// system font of 10 and 12 points on a real X server, shows the whole of its
// status text inside the bar, as a picture of the screen shows it. Runs in
// the desktop session of tests/desktop/session.

#include <QtTest>

#include "support/InstalledLayout.h"

using installed::CommandResult;

namespace {

QString BuildTree() { return QCoreApplication::applicationDirPath() + QStringLiteral("/.."); }

// The theme's settings, with the system font at the size given.
void WriteThemeSettings(const QString& configHome, const QString& theme, int points)
{
    const bool gtk = theme == u"gtk3";
    const QString path = configHome + (gtk ? QStringLiteral("/gtk-3.0/settings.ini") : QStringLiteral("/qt6ct/qt6ct.conf"));
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(gtk ? QStringLiteral("[Settings]\ngtk-font-name=Sans %1\n").arg(points).toUtf8()
                   : QStringLiteral("[Fonts]\ngeneral=\"Sans Serif,%1,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n"
                                    "fixed=\"Monospace,%1,-1,5,400,0,0,0,0,0,0,0,0,0,0,1\"\n")
                         .arg(points)
                         .toUtf8());
}

QMap<QString, QString> ReportLines(const QString& output)
{
    QMap<QString, QString> report;
    for (const QString& line : output.split(u'\n'))
        if (const qsizetype colon = line.indexOf(QStringLiteral(": ")); colon > 0)
            report.insert(line.left(colon), line.mid(colon + 2));
    return report;
}

// The rows and columns of the picture that hold a pixel far from the
// background (its top-left pixel).
QRect InkOf(const QImage& picture, const QRect& area)
{
    const QColor background = picture.pixelColor(area.topLeft());
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = picture.pixelColor(x, y);
            if (qAbs(pixel.lightness() - background.lightness()) > 96)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

}  // namespace

class StatusLineFontsTest : public QObject {
    Q_OBJECT

private slots:
    void statusTextLiesWholeInsideTheBar_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("points");
        for (const char* theme : {"gtk3", "qt6ct"})
            for (const int points : {10, 12})
                QTest::addRow("%s, %d pt", theme, points) << theme << points;
    }
    void statusTextLiesWholeInsideTheBar()
    {
        QFETCH(QString, theme);
        QFETCH(int, points);
        QTemporaryDir scratch;
        WriteThemeSettings(scratch.path(), theme, points);
        const QString shot = scratch.filePath(QStringLiteral("status.png"));
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), theme);
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.path());
        environment.insert(QStringLiteral("QXPORT_STATUS_SHOT"), shot);
        environment.insert(QStringLiteral("LD_PRELOAD"), BuildTree() + QStringLiteral("/tests/libqxport_window_closer.so"));
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(BuildTree() + QStringLiteral("/QXPort"), {});
        const bool ended = program.waitForFinished(60000);
        if (!ended) {
            program.kill();  // our own child
            program.waitForFinished();
        }
        const QString output = QString::fromUtf8(program.readAll());
        QVERIFY2(ended && program.exitCode() == 0, qPrintable(output));
        const QMap<QString, QString> report = ReportLines(output);
        QVERIFY2(report.value(QStringLiteral("status font")).contains(QStringLiteral(",%1,").arg(points)),
                 qPrintable(output));

        const QStringList place = report.value(QStringLiteral("status text place")).split(u' ');
        QCOMPARE(place.size(), 4);
        const QRect inside(place[0].toInt(), place[1].toInt(), place[2].toInt(), place[3].toInt());
        const QImage picture(shot);
        QVERIFY(!picture.isNull());
        const QRect ink = InkOf(picture, picture.rect().adjusted(0, 0, -20, 0));  // the size grip aside
        QVERIFY2(!ink.isEmpty(), qPrintable(shot));
        QVERIFY2(inside.contains(ink), qPrintable(output));
        // Nothing of the letters cut off: the ink is as high as the text's.
        QVERIFY2(ink.height() >= report.value(QStringLiteral("status text ink height")).toInt() - 1,
                 qPrintable(QStringLiteral("ink %1 high").arg(ink.height())));
    }
};

QTEST_GUILESS_MAIN(StatusLineFontsTest)
#include "status_line_fonts.moc"
