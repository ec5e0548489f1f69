// The program's boxes belong to its window under a real window manager or
// compositor. On X11 (a desktop session of tests/desktop/session, under the
// window manager it names) the box is transient for the window, and a click
// on the window leaves the box above it. On Wayland (a compositor of
// tests/desktop/wayland-session) the box's toplevel has the window's as its
// parent, as the client's own protocol log (WAYLAND_DEBUG) shows. The box is
// shown by qxport_box_window; the command line names the one test that fits
// the session.

#include <QtTest>

#include <QRegularExpression>

#include "support/InstalledLayout.h"

using installed::CommandResult;
using installed::Run;

namespace {

// The helpers are built next to the tests.
QString HelperPath(const QString& name) { return QCoreApplication::applicationDirPath() + u'/' + name; }

// The program with its box up, once it has said so; ended when this goes.
class ShownBox {
public:
    ShownBox(const QString& kind, const QString& platform, bool protocolLog)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        if (protocolLog)
            environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("client"));
        program_.setProcessEnvironment(environment);
        program_.start(HelperPath(QStringLiteral("qxport_box_window")), {kind});
        // A loaded machine starts it slowly: a minute at most.
        QDeadlineTimer deadline(60000);
        while (!report_.contains(QStringLiteral("box: ")) && program_.state() != QProcess::NotRunning
               && !deadline.hasExpired()) {
            program_.waitForReadyRead(100);
            report_ += QString::fromUtf8(program_.readAllStandardOutput());
        }
    }
    ~ShownBox()
    {
        if (program_.state() != QProcess::NotRunning) {
            program_.kill();  // our own child
            program_.waitForFinished();
        }
    }

    bool up() const { return report_.contains(QStringLiteral("box: ")); }
    // What it said so far, its error output last.
    QString report()
    {
        errors_ += QString::fromUtf8(program_.readAllStandardError());
        return report_ + errors_;
    }
    unsigned long id(const QString& key) const
    {
        const QRegularExpression line(u'^' + key + QStringLiteral(": (\\d+)$"), QRegularExpression::MultilineOption);
        return line.match(report_).captured(1).toULong();
    }

    // Dismisses the box; the program then ends.
    bool dismiss()
    {
        program_.write("\n");
        program_.closeWriteChannel();
        return program_.waitForFinished(60000) && program_.exitCode() == 0;
    }
    // All its error output: the protocol log on Wayland.
    QString errors()
    {
        report();
        return errors_;
    }

private:
    QProcess program_;
    QString report_, errors_;
};

// The X11 ids listed in a property of the root window, or of one window.
QList<unsigned long> WindowIds(const QString& property, const QString& window = {})
{
    QStringList arguments = window.isEmpty() ? QStringList{QStringLiteral("-root")}
                                             : QStringList{QStringLiteral("-id"), window};
    const CommandResult read = Run(QStringLiteral("xprop"), arguments << QStringLiteral("-notype") << property);
    QList<unsigned long> ids;
    QRegularExpressionMatchIterator hex = QRegularExpression(QStringLiteral("0x[0-9a-f]+")).globalMatch(read.output);
    while (hex.hasNext())
        ids << hex.next().captured().toULong(nullptr, 16);
    return ids;
}

QList<unsigned long> Stacking() { return WindowIds(QStringLiteral("_NET_CLIENT_LIST_STACKING")); }

// Whether the window manager has both windows in its stacking order.
bool Managed(const QList<unsigned long>& stacking, unsigned long window, unsigned long box)
{
    return stacking.contains(window) && stacking.contains(box);
}

// The parent that each titled toplevel was given, by title, from a client's
// protocol log: "xdg_toplevel@N.set_title(...)" and
// "xdg_toplevel@N.set_parent(xdg_toplevel@M)" requests.
QMap<QString, QString> ParentsByTitle(const QString& log)
{
    QMap<QString, QString> titles, parents;
    static const QRegularExpression request(
        QStringLiteral(R"re(-> xdg_toplevel@(\d+)\.(set_title|set_parent)\((?:"(.*)"|xdg_toplevel@(\d+)|nil)\))re"));
    for (const QString& line : log.split(u'\n')) {
        const QRegularExpressionMatch match = request.match(line);
        if (!match.hasMatch())
            continue;
        if (match.captured(2) == u"set_title")
            titles[match.captured(1)] = match.captured(3);
        else
            parents[match.captured(1)] = match.captured(4);
    }
    QMap<QString, QString> byTitle;
    for (auto child = titles.cbegin(); child != titles.cend(); ++child)
        byTitle[child.value()] = titles.value(parents.value(child.key()));
    return byTitle;
}

void AddBoxes()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("caption");
    QTest::newRow("the close command's question") << "question" << "Onay";
    QTest::newRow("an error reported by the services") << "message" << "QXPort";
}

}  // namespace

class BoxOwnerTest : public QObject {
    Q_OBJECT

private slots:
    void onX11TheBoxStaysAboveItsWindowWhenTheWindowIsClicked_data() { AddBoxes(); }
    void onX11TheBoxStaysAboveItsWindowWhenTheWindowIsClicked()
    {
        QFETCH(QString, kind);
        QVERIFY(qEnvironmentVariableIsSet("DISPLAY"));
        ShownBox shown(kind, QStringLiteral("xcb"), false);
        QVERIFY2(shown.up(), qPrintable(shown.report()));
        const unsigned long window = shown.id(QStringLiteral("window")), box = shown.id(QStringLiteral("box"));
        QVERIFY(window != 0 && box != 0);
        QTRY_VERIFY_WITH_TIMEOUT(Managed(Stacking(), window, box), 30000);
        QCOMPARE(WindowIds(QStringLiteral("WM_TRANSIENT_FOR"), QString::number(box)), QList<unsigned long>{window});

        // A click near the window's top left corner, which the centred box
        // leaves free.
        const CommandResult click = Run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"),
                                                                    QString::number(window), QStringLiteral("12"),
                                                                    QStringLiteral("12"), QStringLiteral("click"),
                                                                    QStringLiteral("1")});
        QVERIFY2(click.exitCode == 0, qPrintable(click.output));
        // A window manager raises at once; a loaded one gets five seconds.
        QDeadlineTimer watch(5000);
        while (!watch.hasExpired()) {
            const QList<unsigned long> stacking = Stacking();
            QVERIFY(Managed(stacking, window, box));
            QVERIFY2(stacking.indexOf(box) > stacking.indexOf(window), "the window was raised over its box");
            QTest::qWait(50);
        }
        QVERIFY2(shown.dismiss(), qPrintable(shown.report()));
    }

    void onWaylandTheBoxIsAChildOfItsWindow_data() { AddBoxes(); }
    void onWaylandTheBoxIsAChildOfItsWindow()
    {
        QFETCH(QString, kind);
        QFETCH(QString, caption);
        QVERIFY(qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
        ShownBox shown(kind, QStringLiteral("wayland"), true);
        QVERIFY2(shown.up(), qPrintable(shown.report()));
        QVERIFY2(shown.dismiss(), qPrintable(shown.report().right(4000)));
        const QString log = shown.errors();
        const QMap<QString, QString> parents = ParentsByTitle(log);
        QVERIFY2(parents.contains(caption), qPrintable(log.right(4000)));
        QCOMPARE(parents.value(caption), QStringLiteral("Zendra Port Kontrol"));
        QCOMPARE(parents.value(QStringLiteral("Zendra Port Kontrol")), QString());
    }
};

QTEST_GUILESS_MAIN(BoxOwnerTest)
#include "box_owner.moc"
