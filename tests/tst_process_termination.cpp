// Ending a process by id, against a scripted system.

#include <QtTest>

#include "support/FakeSystem.h"
#include "sys/WindowsIslem.h"
#include "toolkit/SysUtils.h"

using namespace platform;

// Every test installs a FakeSystem through ScopedSystem for its own scope, so KillProcessByPid
// reaches the fake's process table and records.
class ProcessTerminationTest : public QObject {
    Q_OBJECT

private slots:
    // A successful kill opens the process once, asking only for PROCESS_TERMINATE, terminates it,
    // and leaves no handle open.
    void anAcceptedTerminationReturnsTrue()
    {
        fake::FakeSystem system;
        ScopedSystem scope(system);
        system.processes[4242] = {u"/usr/bin/holder"};
        QVERIFY(KillProcessByPid(4242));
        QCOMPARE(system.opened, (std::vector<std::pair<DWORD, DWORD>>{{4242, PROCESS_TERMINATE}}));
        QCOMPARE(system.terminated, std::vector<DWORD>{4242});
        QCOMPARE(system.openHandles(), 0);
    }

    // The int id reaches the system bit for bit as a DWORD: -1 arrives as 0xFFFFFFFF and the most
    // negative int as 0x80000000.
    void aRefusedOpenReturnsFalseWithoutRaising_data()
    {
        QTest::addColumn<int>("processId");
        QTest::addColumn<uint>("idSeen");  // the id as the system receives it
        QTest::newRow("no such process") << 777 << 777u;
        QTest::newRow("id 0") << 0 << 0u;
        QTest::newRow("access denied") << 1 << 1u;
        QTest::newRow("minus one") << -1 << 0xFFFFFFFFu;
        QTest::newRow("most negative") << std::numeric_limits<int>::min() << 0x80000000u;
    }
    void aRefusedOpenReturnsFalseWithoutRaising()
    {
        QFETCH(int, processId);
        QFETCH(uint, idSeen);
        fake::FakeSystem system;
        ScopedSystem scope(system);
        // The second field makes opening id 1 fail with access denied. Ids 777 and others have no
        // entry at all. In every row the open is attempted once and nothing is terminated.
        system.processes[1] = {u"/sbin/init", ERROR_ACCESS_DENIED};
        QVERIFY(!KillProcessByPid(processId));
        QCOMPARE(system.opened.size(), std::size_t(1));
        QCOMPARE(system.opened[0].first, DWORD(idSeen));  // the 32 bits, unchanged
        QVERIFY(system.terminated.empty());
        QCOMPARE(system.openHandles(), 0);
    }

    void aRefusedTerminationRaisesWithTheCodeAndClosesTheHandle()
    {
        fake::FakeSystem system;
        ScopedSystem scope(system);
        // The fourth field lets the open succeed but refuses the termination itself.
        system.processes[4242] = {u"/usr/bin/holder", NO_ERROR, NO_ERROR, ERROR_ACCESS_DENIED};
        // Fifty refusals in a row would leave fifty handles open if a raised refusal skipped
        // closing the handle. The final count must still be zero.
        for (int attempt = 0; attempt < 50; ++attempt) {
            try {
                KillProcessByPid(4242);
                QFAIL("no EOSError");
            } catch (const toolkit::EOSError& error) {
                QCOMPARE(error.ErrorCode, ERROR_ACCESS_DENIED);
                QCOMPARE(error.Message(), QStringLiteral("System Error.  Code: 5.\r\nAccess is denied"));
            }
        }
        QCOMPARE(system.openHandles(), 0);  // no handle left behind by any refusal
    }
};

// QTEST_MAIN here, although no widget is used.
QTEST_MAIN(ProcessTerminationTest)
#include "tst_process_termination.moc"
