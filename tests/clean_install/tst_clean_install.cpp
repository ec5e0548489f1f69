// The window of the program as a user gets it: installed from the package
// on a clean minimal Debian 12 (set up by clean-system, which names that
// system in QXPORT_CLEAN_ROOT), it looks pixel for pixel as the window of the
// build tree's program on this machine. Each program runs on an X server of
// its own of the same size and depth, without a window manager, with a home
// and settings folder of its own; the pictures are read from the servers'
// frame buffers, so the installed system holds nothing a user's would not.

#include <sys/stat.h>

#include <QtTest>

#include <optional>

#include "support/InstalledLayout.h"

namespace {

const QString Title = QStringLiteral("Zendra Port Kontrol");
constexpr auto Screen = "1024x768x24";

// An XWD picture as Xvfb keeps its frame buffer in: a header of 32-bit
// fields, most significant byte first, the colour map, then the pixels.
QImage ReadXwd(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    const auto field = [&](int index) { return qFromBigEndian<quint32>(data.constData() + 4 * index); };
    if (data.size() < 100 || field(1) != 7)  // the format's version
        return {};
    const bool zPixmap = field(2) == 2, leastByteFirst = field(7) == 0, fourBytesAPixel = field(11) == 32;
    const quint32 width = field(4), height = field(5), bytesPerLine = field(12);
    const qsizetype pixels = qsizetype(field(0)) + qsizetype(field(19)) * 12;  // after the header and colour map
    if (!zPixmap || !leastByteFirst || !fourBytesAPixel || data.size() < pixels + qsizetype(bytesPerLine) * height)
        return {};
    return QImage(reinterpret_cast<const uchar*>(data.constData() + pixels), int(width), int(height), int(bytesPerLine),
                  QImage::Format_RGB32)
        .copy();
}

// An X server of the test's own (Xvfb) with a black root and no pointer drawn,
// whose screen is also a file (-fbdir).
class XServer {
public:
    XServer()
    {
        server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                                QStringLiteral("0"), QLatin1String(Screen), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-br"), QStringLiteral("-nocursor"),
                                                QStringLiteral("-fbdir"), frameBuffer_.path()});
        // It tells its display number once it accepts clients.
        QDeadlineTimer deadline(30000);
        while (!server_.canReadLine() && !deadline.hasExpired() && server_.state() != QProcess::NotRunning)
            server_.waitForReadyRead(100);
        if (server_.canReadLine())
            display_ = u':' + QString::fromLatin1(server_.readLine()).trimmed();
    }
    ~XServer()
    {
        server_.terminate();  // our own child
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }
    QString display() const { return display_; }
    QImage screen() const { return ReadXwd(frameBuffer_.filePath(QStringLiteral("Xvfb_screen0"))); }

private:
    QTemporaryDir frameBuffer_;
    QProcess server_;
    QString display_;
};

// Where the server shows the program's window, once it is mapped.
std::optional<QRect> MappedWindow(const QString& display)
{
    const installed::CommandResult info =
        installed::Run(QStringLiteral("xwininfo"), {QStringLiteral("-display"), display, QStringLiteral("-name"), Title});
    if (info.exitCode != 0 || !info.output.contains(QStringLiteral("Map State: IsViewable")))
        return std::nullopt;
    const auto value = [&](const QString& key) {
        return QRegularExpression(QStringLiteral("%1:\\s*(-?\\d+)").arg(key)).match(info.output).captured(1).toInt();
    };
    return QRect(value(QStringLiteral("Absolute upper-left X")), value(QStringLiteral("Absolute upper-left Y")),
                 value(QStringLiteral("Width")), value(QStringLiteral("Height")));
}

// The window as the screen shows it once it is mapped and has not changed for
// two seconds; null when that does not happen within a minute.
QImage SettledWindow(const XServer& server)
{
    QImage last;
    QElapsedTimer unchanged;
    QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        QTest::qWait(100);
        const std::optional<QRect> window = MappedWindow(server.display());
        const QImage picture = window ? server.screen().copy(*window) : QImage();
        if (picture.isNull() || picture != last) {
            last = picture;
            unchanged.start();
        } else if (unchanged.elapsed() >= 2000) {
            return picture;
        }
    }
    return {};
}

// A home with an empty settings folder and runtime folder, made under `root`
// (a system the program runs in); home() is its path there.
class CleanHome {
public:
    explicit CleanHome(const QString& root) : root_(root), folder_(root + QStringLiteral("/tmp/qxport-home-XXXXXX"))
    {
        QDir(folder_.path()).mkpath(QStringLiteral(".config"));
        QDir(folder_.path()).mkpath(QStringLiteral("runtime"));
        chmod(qPrintable(folder_.filePath(QStringLiteral("runtime"))), 0700);
    }
    QString home() const { return folder_.path().mid(root_.size()); }

private:
    QString root_;
    QTemporaryDir folder_;
};

QProcessEnvironment CleanEnvironment(const QString& display, const CleanHome& home)
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("HOME"), home.home());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.home() + QStringLiteral("/.config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.home() + QStringLiteral("/runtime"));
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// The window of `program` (with `arguments`) run in the system under `root`
// ("" for this machine), pictured on a server of its own.
QImage WindowOf(const QString& root, const QString& program, const QStringList& arguments)
{
    XServer server;
    if (server.display().isEmpty())
        return {};
    const CleanHome home(root);
    QProcess running;
    running.setProcessEnvironment(CleanEnvironment(server.display(), home));
    running.setProcessChannelMode(QProcess::ForwardedChannels);
    running.start(program, arguments);
    const QImage window = SettledWindow(server);
    running.terminate();  // our own child
    if (!running.waitForFinished(5000)) {
        running.kill();
        running.waitForFinished();
    }
    return window;
}

// Pixels that differ in red on a dimmed copy of `expected`, over both sizes.
QImage DifferenceOf(const QImage& expected, const QImage& actual)
{
    QImage difference(expected.size().expandedTo(actual.size()), QImage::Format_RGB32);
    for (int y = 0; y < difference.height(); ++y)
        for (int x = 0; x < difference.width(); ++x) {
            const QPoint at(x, y);
            const bool same = expected.valid(at) && actual.valid(at) && expected.pixel(at) == actual.pixel(at);
            difference.setPixel(at, same ? qRgb(qGray(expected.pixel(at)) / 3, qGray(expected.pixel(at)) / 3,
                                                qGray(expected.pixel(at)) / 3)
                                         : qRgb(255, 0, 0));
        }
    return difference;
}

int ColoursIn(const QImage& picture)
{
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            colours.insert(picture.pixel(x, y));
    return int(colours.size());
}

}  // namespace

class CleanInstallTest : public QObject {
    Q_OBJECT

    QString root = qEnvironmentVariable("QXPORT_CLEAN_ROOT");
    // The last run's pictures stay beside the test.
    QDir pictures{QCoreApplication::applicationDirPath() + QStringLiteral("/clean-install")};

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(root + QStringLiteral("/usr/") + installed::ProgramPath()).isExecutable(),
                 "run through clean-system, which installs the package");
        QVERIFY(pictures.mkpath(QStringLiteral(".")));
    }

    void installedWindowLooksAsTheBuildTreesWindow()
    {
        const QImage built = WindowOf({}, qEnvironmentVariable("QXPORT_PROGRAM"), {});
        const QImage installed = WindowOf(root, QStringLiteral("/usr/sbin/chroot"), {root, QStringLiteral("/usr/") + installed::ProgramPath()});
        const QString builtPath = pictures.filePath(QStringLiteral("build-tree.png"));
        const QString installedPath = pictures.filePath(QStringLiteral("installed.png"));
        const QString differencePath = pictures.filePath(QStringLiteral("difference.png"));
        QFile::remove(differencePath);
        QVERIFY2(!built.isNull() && built.save(builtPath), "the build tree's window did not settle");
        QVERIFY2(!installed.isNull() && installed.save(installedPath), "the installed window did not settle");
        QVERIFY2(ColoursIn(built) > 16, qPrintable(builtPath + QStringLiteral(" shows no window")));

        if (built != installed) {
            DifferenceOf(built, installed).save(differencePath);
            QFAIL(qPrintable(QStringLiteral("the windows differ: %1 (%2x%3), %4 (%5x%6), difference in red: %7")
                                 .arg(builtPath)
                                 .arg(built.width())
                                 .arg(built.height())
                                 .arg(installedPath)
                                 .arg(installed.width())
                                 .arg(installed.height())
                                 .arg(differencePath)));
        }
    }
};

QTEST_GUILESS_MAIN(CleanInstallTest)
#include "tst_clean_install.moc"
