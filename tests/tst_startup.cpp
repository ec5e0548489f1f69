// Start-up and shut-down: the preselection by the executables in the
// program's own folder, the scans it causes, an error while the window is
// created, the end of the message loop, and a start without a display.

#include <QtTest>

#include "PortProfiles.h"
#include "support/ProfileTexts.h"
#include "formPortKontrol.h"
#include "support/ScriptedSystem.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

using namespace platform;

namespace {

// The program's own folder, holding the files (and, for names ending in "/",
// the folders) a case puts there; the scripted system says the program runs
// from it.
struct Fixture : fake::ScriptedSystem {
    QTemporaryDir folder;

    explicit Fixture(const QStringList& entries)
    {
        // Only the path is reported as the running program; no file named QXPort is created, so
        // the folder holds just the entries a case lists.
        system.exeName = folder.filePath(QStringLiteral("QXPort")).toStdString();
        for (const QString& entry : entries) {
            // An entry ending in "/" becomes a folder, so a case can check that a directory named
            // like an executable is passed over, as in the Corvalis row that expects index 2.
            if (entry.endsWith(u'/')) {
                QVERIFY(QDir(folder.path()).mkdir(entry.chopped(1)));
            } else {
                QFile file(folder.filePath(entry));
                // Opening for writing creates an empty file; only its existence matters to the
                // preselection.
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
    }
};

// The tests expect one UDP lookup per UDP port of the profile that gets scanned, so this count is
// the expected number of lookups for that item.
int udpPortsOf(int itemIndex) { return static_cast<int>(PortProfileAt(itemIndex)->UdpPorts.size()); }

// Runs the message loop until it ends or a few seconds have passed (then 99).
int runLoopWhile(const std::function<void()>& action)
{
    // The action runs from the first loop iteration, after exec() has started, so a close it
    // causes reaches a running loop; the five-second timer ends a loop that would otherwise hang,
    // and its 99 tells a timeout from a normal end.
    QTimer::singleShot(0, qApp, action);
    QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(99); });
    return QCoreApplication::exec();
}

}  // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { toolkit::Application().Title = u"QXPort"; }

    void preselectsTheFirstApplicationFoundBesideTheProgram_data()
    {
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<int>("itemIndex");
        // Index 0 is the design choice, which stays when nothing is found.
        QTest::newRow("none") << QStringList() << 0;
        QTest::newRow("Corvalis") << QStringList({"Corvalis.exe"}) << 0;
        // Pimsel wins although Zendra was created first: the result follows the profile order (1
        // before 4), not the order of the files.
        QTest::newRow("Pimsel before Zendra") << QStringList({"Zendra.exe", "Pimsel.exe"}) << 1;
        QTest::newRow("Quenlor") << QStringList({"Quenlor.exe"}) << 3;
        QTest::newRow("Zendra") << QStringList({"Zendra.exe"}) << 4;
        QTest::newRow("only Brisvand, never probed") << QStringList({"Brisvand.exe"}) << 0;
        QTest::newRow("only Telmora") << QStringList({"Telmora.exe"}) << 6;
        QTest::newRow("Corvalis a folder, then Oblavo") << QStringList({"Corvalis.exe/", "Oblavo.exe"}) << 2;
        QTest::newRow("every one present") << QStringList({"Telmora.exe", "Zendra.exe", "Quenlor.exe", "Oblavo.exe",
                                                           "Pimsel.exe", "Corvalis.exe"})
                                           << 0;
        // Matching is exact and case-sensitive: a lower-case name, a shortened extension or an
        // extra suffix is not taken.
        QTest::newRow("other names only") << QStringList({"corvalis.exe", "Pimsel.ex", "Oblavo.exe.bak"}) << 0;
    }
    void preselectsTheFirstApplicationFoundBesideTheProgram()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, itemIndex);
        Fixture f(entries);
        TfrmPortKontrol window;
        QCOMPARE(window.RadioGroup1->ItemIndex(), itemIndex);
        QVERIFY(f.dialogs.shown.isEmpty());
        // A changed choice is scanned at once, while the window is still hidden;
        // the design choice is not.
        QCOMPARE(f.system.udpLookups(), itemIndex == 0 ? 0 : udpPortsOf(itemIndex));
        QVERIFY(!window.isVisible());
    }

    void looksInTheFolderOfTheRunningProgram()
    {
        Fixture f({"Oblavo.exe"});
        // The same folder's file seen from a program that runs elsewhere counts not.
        f.system.exeName = "/nonexistent-qxport-folder/QXPort";
        TfrmPortKontrol window;
        QCOMPARE(window.RadioGroup1->ItemIndex(), 0);
    }

    void showingScansThePreselectedApplication()
    {
        Fixture f({"Telmora.exe"});
        f.system.udpRows = {fake::UdpRow("0.0.0.0", 1036, 4242)};
        TfrmPortKontrol window;
        // Drops the calls made during construction, so the count below covers only the scan caused
        // by showing.
        f.system.udpCalls.clear();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(f.system.udpLookups(), udpPortsOf(6));
        QCOMPARE(window.Memo1->toPlainText().split(u'\n'), fake::Texts(PortProfileAt(6)->Lines));
        QCOMPARE(window.ListView1->topLevelItemCount(), 1);
        // The first column shows the local port of the scripted row.
        QCOMPARE(window.ListView1->topLevelItem(0)->text(0), QStringLiteral("1036"));
    }

    void anErrorWhileCreatingIsReportedAndStartUpGoesOn()
    {
        Fixture f({"Pimsel.exe"});
        // Every read of the UDP table now throws; the text has no full stop, and the report below
        // adds it.
        f.system.onUdpTableCall = [] { throw toolkit::Exception("Tablo okunamadı"); };
        TfrmPortKontrol window;
        // The failure in the scan does not undo the preselection.
        QCOMPARE(window.RadioGroup1->ItemIndex(), 1);
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("error"));
        QCOMPARE(f.dialogs.shown[0].caption, QStringLiteral("QXPort"));
        QCOMPARE(f.dialogs.shown[0].text, QStringLiteral("Tablo okunamadı."));

        f.system.onUdpTableCall = nullptr;
        f.system.udpRows = {fake::UdpRow("0.0.0.0", 40411, 55)};
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.ListView1->topLevelItemCount(), 1);
        // The second scan succeeds, so no further dialog joins the first.
        QCOMPARE(f.dialogs.shown.size(), 1);
    }

    void closingTheWindowEndsTheMessageLoopWithZero_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Kapat") << "Kapat";
        QTest::newRow("Esc") << "Esc";
        QTest::newRow("title bar") << "title bar";
    }
    void closingTheWindowEndsTheMessageLoopWithZero()
    {
        QFETCH(QString, how);
        Fixture f({});
        TfrmPortKontrol window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The lambda captures the window by reference, which is valid because exec() returns
        // before the window goes out of scope.
        const int exitCode = runLoopWhile([&] {
            if (how == u"Kapat") {
                window.BitBtn3->click();
            } else if (how == u"Esc") {
                window.ListView1->setFocus();
                QTest::keyClick(window.ListView1, Qt::Key_Escape);
            } else {
                window.close();
            }
        });
        // Zero shows that the loop ended because the window closed, not by the 99 timeout.
        QCOMPARE(exitCode, 0);
        QVERIFY(!window.isVisible());
    }

    void withoutADisplayTheProgramSaysSoInOneLine()
    {
        // The program is expected one folder above the test binary; otherwise the case is skipped.
        const QString program = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../QXPort"));
        if (!QFileInfo(program).isExecutable())
            QSKIP("the program is not built beside the tests");
        QProcess run;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With these removed, Qt has no display to connect to and no platform override.
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(variable));
        run.setProcessEnvironment(environment);
        run.start(program, {});
        QVERIFY(run.waitForFinished(10000));
        QCOMPARE(run.exitStatus(), QProcess::NormalExit);
        QCOMPARE(run.exitCode(), 1);
        QVERIFY(run.readAllStandardOutput().isEmpty());
        const QString errors = QString::fromLocal8Bit(run.readAllStandardError());
        // Exactly one line on standard error, naming the display problem and xvfb-run as a remedy.
        QCOMPARE(errors.count(u'\n'), 1);
        QVERIFY2(errors.contains(u"display") && errors.contains(u"xvfb-run"), qPrintable(errors));
    }
};

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
