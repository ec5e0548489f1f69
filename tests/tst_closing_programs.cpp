// The two closing commands of the window, against a scripted system.

#include <QtTest>

#include "formPortKontrol.h"
#include "support/ScriptedSystem.h"
#include "toolkit/Forms.h"

using namespace platform;
using fake::UdpRow;

namespace {

// Profile "Pimsel" (UDP 16072, 40410..40412) with three holders of 16072.
struct Fixture : fake::ScriptedSystem {
    // Built after the ScriptedSystem base, so the window's first scan already sees the scripted
    // processes and rows.
    TfrmPortKontrol window;

    Fixture()
    {
        // Processes by pid, each with the path its program name comes from.
        system.processes[101] = {u"/usr/bin/birinci"};
        system.processes[102] = {u"/usr/bin/ikinci"};
        system.processes[103] = {u"/opt/üçüncü"};
        // Three holders of 16072, one per address, so the first scan shows three rows in this
        // order.
        system.udpRows = {UdpRow("0.0.0.0", 16072, 101), UdpRow("127.0.0.1", 16072, 102),
                          UdpRow("127.0.0.2", 16072, 103)};
        // A process the system ends no longer holds its sockets.
        system.onTerminate = [this](DWORD pid) {
            // Removing the ended pid's rows makes the next scan list one row fewer.
            std::erase_if(system.udpRows, [pid](const auto& row) { return row.dwOwningPid == pid; });
        };
        // Index 1 is the Pimsel profile.
        window.RadioGroup1->SetItemIndex(1);  // scans
    }
    void select(int row) { window.ListView1->topLevelItem(row)->setSelected(true); }
    int rowCount() const { return window.ListView1->topLevelItemCount(); }
    // Each scan of the profile looks up its four UDP ports.
    int scans() const { return system.udpLookups() / 4; }
    std::size_t terminationOpens() const
    {
        // Counts the opens whose access mask includes PROCESS_TERMINATE, that is, each attempt to
        // end a process.
        return std::count_if(system.opened.begin(), system.opened.end(),
                             [](const auto& open) { return (open.second & PROCESS_TERMINATE) != 0; });
    }
};

}  // namespace

class ClosingProgramsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { toolkit::Application().Title = u"QXPort"; }

    void closeSelectedAsksThenEndsThatProcessAndScansAgain()
    {
        Fixture f;
        QCOMPARE(f.rowCount(), 3);
        // Row 1 is pid 102, /usr/bin/ikinci.
        f.select(1);
        f.window.BitBtn1->click();
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.dialogs.shown[0].kind, QStringLiteral("question"));
        // The question names the pid and the program's file name, without its folder.
        QCOMPARE(f.dialogs.shown[0].text, QStringLiteral("102 - ikinci uygulaması sonlandırılsın mı?"));
        QCOMPARE(f.dialogs.lastType, toolkit::mtConfirmation);
        QCOMPARE(f.dialogs.lastButtons, 0x000Cu);
        QCOMPARE(f.dialogs.lastHelpContext, 0);
        // Only the selected process is ended.
        QCOMPARE(f.system.terminated, std::vector<DWORD>{102});
        // The rescan drops pid 102's row, which onTerminate removed.
        QCOMPARE(f.rowCount(), 2);  // scanned again
        // The rescan leaves no row selected.
        QVERIFY(f.window.ListView1->selectedItems().isEmpty());
    }

    void nothingHappensWithoutASelectedRowOrWithoutOk_data()
    {
        QTest::addColumn<bool>("selectRow");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("questions");
        QTest::newRow("no selected row") << false << int(toolkit::mrOk) << 0;
        QTest::newRow("Vazgeç") << true << int(toolkit::mrCancel) << 1;
        QTest::newRow("box closed") << true << int(toolkit::mrNone) << 1;
    }
    void nothingHappensWithoutASelectedRowOrWithoutOk()
    {
        QFETCH(bool, selectRow);
        QFETCH(int, answer);
        QFETCH(int, questions);
        Fixture f;
        if (selectRow)
            f.select(0);
        // The answer must be set before the click, since the question is answered during it.
        f.dialogs.answer = answer;
        const int scansBefore = f.scans();
        f.window.BitBtn1->click();
        QCOMPARE(f.dialogs.shown.size(), qsizetype(questions));
        // No process is opened to be ended at all, not even one that is opened and then left
        // alone.
        QCOMPARE(f.terminationOpens(), std::size_t(0));
        QCOMPARE(f.scans(), scansBefore);
        // Without a close, the selection stays as it was.
        QCOMPARE(f.window.ListView1->selectedItems().size(), qsizetype(selectRow ? 1 : 0));
    }

    void closeSelectedIsSilentWhenTheProcessCannotBeOpened()
    {
        Fixture f;
        // Refused opening: no error message, but the list is scanned again.
        f.system.processes[101].openError = ERROR_ACCESS_DENIED;
        f.select(0);
        const int scansBefore = f.scans();
        f.window.BitBtn1->click();
        QCOMPARE(f.dialogs.texts().size(), 1);  // the question only
        QCOMPARE(f.scans(), scansBefore + 1);
        // The process was not ended, so its row is still there after the scan.
        QCOMPARE(f.rowCount(), 3);
    }

    void closeSelectedReportsEveryFailureWithTheProgramName_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("termination refused") << "terminate";
        QTest::newRow("id text is no number") << "convert";
        QTest::newRow("scan afterwards fails") << "scan";
    }
    void closeSelectedReportsEveryFailureWithTheProgramName()
    {
        QFETCH(QString, failure);
        Fixture f;
        f.select(2);
        if (failure == "terminate")
            f.system.processes[103].terminateError = ERROR_ACCESS_DENIED;
        // The pid column's text cannot be read as a number.
        if (failure == "convert")
            f.window.ListView1->topLevelItem(2)->setText(2, QStringLiteral("10x3"));
        // The scan after the close throws, and that also counts as a failure to close.
        if (failure == "scan")
            f.system.onUdpTableCall = [] { throw std::bad_alloc(); };
        f.window.BitBtn1->click();
        QCOMPARE(f.dialogs.shown.size(), 2);
        QCOMPARE(f.dialogs.shown[1].kind, QStringLiteral("message"));
        QCOMPARE(f.dialogs.shown[1].caption, QStringLiteral("QXPort"));
        // The message names the program by the file name of /opt/üçüncü.
        QCOMPARE(f.dialogs.shown[1].text, QString::fromUtf8("HATA: üçüncü uygulaması sonlandırılamadı."));
        if (failure != "scan") {
            // No scan: the row is still listed and selected.
            QCOMPARE(f.rowCount(), 3);
            QCOMPARE(f.window.ListView1->selectedItems(), QList{f.window.ListView1->topLevelItem(2)});
        }
        // Every handle opened during the close is closed again, whichever step failed.
        QCOMPARE(f.system.openHandles(), 0);
    }

    void anEmptyProgramNameLeavesTwoBlanksInTheTexts()
    {
        Fixture f;
        f.system.processes[55] = {u"", NO_ERROR, NO_ERROR, ERROR_ACCESS_DENIED};  // no program to name
        // Only pid 55 holds the port, so after the rescan it is the only row.
        f.system.udpRows = {UdpRow("0.0.0.0", 16072, 55)};
        f.window.KullanilanPortVar();
        f.select(0);
        f.window.BitBtn1->click();
        // The empty name leaves its two surrounding blanks in both texts.
        QCOMPARE(f.dialogs.texts(), (QStringList{QString::fromUtf8("55 -  uygulaması sonlandırılsın mı?"),
                                                 QString::fromUtf8("HATA:  uygulaması sonlandırılamadı.")}));
    }

    void closeAllEndsEveryRowThenScansOnce()
    {
        Fixture f;
        f.window.BitBtn2->click();
        // One question for the whole list, none per row.
        QCOMPARE(f.dialogs.texts(), QStringList{QString::fromUtf8("Listedeki tüm uygulamalar sonlandırılsın mı?")});
        // Processes are ended in row order.
        QCOMPARE(f.system.terminated, (std::vector<DWORD>{101, 102, 103}));
        QCOMPARE(f.rowCount(), 0);
    }

    void closeAllDoesNothingOnAnEmptyListOrWithoutOk()
    {
        Fixture f;
        f.dialogs.answer = toolkit::mrCancel;
        f.window.BitBtn2->click();
        // Cancelled: no process opened and no rows lost.
        QCOMPARE(f.dialogs.shown.size(), 1);
        QCOMPARE(f.terminationOpens(), std::size_t(0));
        QCOMPARE(f.rowCount(), 3);

        f.system.udpRows.clear();
        f.window.KullanilanPortVar();
        const int scansBefore = f.scans();
        f.dialogs.answer = toolkit::mrOk;
        f.window.BitBtn2->click();
        // With an empty list no second question appears and no scan follows.
        QCOMPARE(f.dialogs.shown.size(), 1);  // no second question
        QCOMPARE(f.scans(), scansBefore);
    }

    void closeAllGoesOnPastFailuresAndSumsThemUpOnce()
    {
        Fixture f;
        f.system.processes[101].terminateError = ERROR_ACCESS_DENIED;
        f.system.processes[102].openError = ERROR_ACCESS_DENIED;  // silent
        // 103 also holds 40411, one of the profile's ports, so it gets a fourth row.
        f.system.udpRows.push_back(UdpRow("0.0.0.0", 40411, 103));
        f.window.KullanilanPortVar();
        // The third row's pid is no number, so only the fourth row can end 103.
        f.window.ListView1->topLevelItem(2)->setText(2, QStringLiteral("abc"));  // 103 on 16072
        f.window.BitBtn2->click();
        QCOMPARE(f.dialogs.texts(), (QStringList{QString::fromUtf8("Listedeki tüm uygulamalar sonlandırılsın mı?"),
                                                 QString::fromUtf8("HATA: Bazı uygulamalar sonlandırılamadı!")}));
        QCOMPARE(f.system.terminated, std::vector<DWORD>{103});  // from the fourth row
        // Ending 103 removed its rows, so the scan shows the rows of 101 and 102.
        QCOMPARE(f.rowCount(), 2);                               // scanned after the message
        QCOMPARE(f.system.openHandles(), 0);
    }

    void closeAllCountsAProcessListedTwiceThatIsAlreadyEnding()
    {
        Fixture f;
        // The first row ends 101; the system then refuses to end it again.
        f.system.udpRows = {UdpRow("0.0.0.0", 16072, 101), UdpRow("127.0.0.1", 16072, 101)};
        f.window.KullanilanPortVar();
        // After the first end, the system refuses to end 101 again and no rows remain.
        f.system.onTerminate = [&](DWORD pid) {
            f.system.processes[pid].terminateError = ERROR_ACCESS_DENIED;
            f.system.udpRows.clear();
        };
        f.window.BitBtn2->click();
        // 101 is ended once; the second attempt is refused.
        QCOMPARE(f.system.terminated, std::vector<DWORD>{101});
        // The refused second attempt counts as a failure even though the process is already gone.
        QCOMPARE(f.dialogs.texts().last(), QString::fromUtf8("HATA: Bazı uygulamalar sonlandırılamadı!"));
        QCOMPARE(f.rowCount(), 0);
    }

    void aFailingScanAfterCloseAllGoesToTheErrorReport()
    {
        Fixture f;
        f.system.onUdpTableCall = [] { throw std::bad_alloc(); };
        f.window.BitBtn2->click();
        QCOMPARE(f.dialogs.shown.size(), 2);
        // A scan that throws after close all ends in an error dialog with the exception's text,
        // not in the "HATA" message.
        QCOMPARE(f.dialogs.shown[1].kind, QStringLiteral("error"));
        QCOMPARE(f.dialogs.shown[1].caption, QStringLiteral("QXPort"));
        QCOMPARE(f.dialogs.shown[1].text, QStringLiteral("Out of memory."));
    }
};

QTEST_MAIN(ClosingProgramsTest)
#include "tst_closing_programs.moc"
