// Ending real processes through KillProcessByPid and the real system layer.
// Only children of this test are ever ended; ids that could name any other
// process of the machine are tried only by the probe, as the first process of
// a pid namespace of its own, or by the probe under the account nobody.

#include <sys/wait.h>
#include <unistd.h>

#include <QtTest>

#include <optional>

#include "helpers/ProbeRun.h"
#include "helpers/RealSystem.h"
#include "helpers/SpawnedProgram.h"
#include "support/FrozenGroup.h"
#include "platform/UniqueHandle.h"
#include "platform/WinApi.h"
#include "sys/WindowsIslem.h"
#include "toolkit/SysUtils.h"

using namespace platform;
using realsys::SpawnedProgram;

namespace {

std::unique_ptr<SpawnedProgram> StartHolder()
{
    auto holder = std::make_unique<SpawnedProgram>(realsys::HelperPath("qxport_port_holder"));
    if (!holder->started() || !holder->readLine())
        return nullptr;
    return holder;
}

// The error code KillProcessByPid raised, or nullopt when it raised nothing.
std::optional<DWORD> RaisedCode(pid_t processId)
{
    try {
        KillProcessByPid(processId);
    } catch (const toolkit::EOSError& error) {
        return error.ErrorCode;
    }
    return std::nullopt;
}

}  // namespace

class TerminationTest : public QObject {
    Q_OBJECT

    std::optional<realsys::ProbeReport> ids_;  // the probe's report on made-up ids, run once

    static bool pidNamespacesAvailable()
    {
        static const bool available = realsys::PidNamespacesAvailable();
        return available;
    }

private slots:
    // --- a running child -------------------------------------------------------

    void runningChildIsKilledAtOnceBySigkill()
    {
        const auto holder = StartHolder();
        QVERIFY(holder);
        const std::size_t handles = realsys::OpenHandleCount();
        const std::size_t descriptors = realsys::OpenDescriptorCount();

        QVERIFY(KillProcessByPid(holder->pid()));

        const std::optional<int> status = holder->reap();
        QVERIFY(status);
        QVERIFY(WIFSIGNALED(*status));
        QCOMPARE(WTERMSIG(*status), SIGKILL);  // the asked exit code 0 cannot be set on Linux
        QCOMPARE(realsys::OpenHandleCount(), handles);
        QCOMPARE(realsys::OpenDescriptorCount(), descriptors);
    }

    void handleWithoutTerminateRightCannotKill()
    {
        const auto holder = StartHolder();
        QVERIFY(holder);
        const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, holder->pid()));
        QVERIFY(process);
        QCOMPARE(TerminateProcess(process.get(), 0), FALSE);
        QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
        QVERIFY(!holder->waitForEnd(200));
    }

    // --- an ended child that has not been reaped -----------------------------

    void endedChildRaisesAccessDeniedAndLeavesNoHandle()
    {
        const auto holder = StartHolder();
        QVERIFY(holder);
        holder->closeInput();
        QVERIFY(holder->waitForEnd());
        const std::size_t handles = realsys::OpenHandleCount();
        const std::size_t descriptors = realsys::OpenDescriptorCount();

        // The process can still be opened, as an ended one; its termination is refused.
        for (int attempt = 0; attempt < 5; ++attempt)
            QCOMPARE(RaisedCode(holder->pid()), std::optional<DWORD>(ERROR_ACCESS_DENIED));

        QCOMPARE(realsys::OpenHandleCount(), handles);
        QCOMPARE(realsys::OpenDescriptorCount(), descriptors);
        const std::optional<int> status = holder->reap();
        QVERIFY(status);
        QVERIFY(WIFEXITED(*status));  // it ended by itself, untouched by the attempts
    }

    void secondKillOfTheSameChildIsTrueOrAccessDenied()
    {
        const auto holder = StartHolder();
        QVERIFY(holder);
        QVERIFY(KillProcessByPid(holder->pid()));
        // The first kill may not have landed yet; never false, since the id is still held.
        try {
            QVERIFY(KillProcessByPid(holder->pid()));
        } catch (const toolkit::EOSError& error) {
            QCOMPARE(error.ErrorCode, ERROR_ACCESS_DENIED);
        }
        const std::optional<int> status = holder->reap();
        QVERIFY(status && WIFSIGNALED(*status));
    }

    // --- a termination the system accepts, and that ends nothing ---------------

    // The close answers only for an end that happened: it waits (two seconds
    // at the most) and counts a process that lives on as refused. cgroup v2
    // lets a fatal signal through to a frozen process, v1's freezer does not.
    void aCloseAnswersOnlyForAnEndThatHappened_data()
    {
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("endsAtOnce");
        QTest::newRow("pid 1 of a pid namespace of the test's own") << "namespace init" << false;
        QTest::newRow("a child in a frozen cgroup v1 freezer") << "v1 freezer" << false;
        QTest::newRow("a child in a frozen cgroup v2 group: ended") << "v2 freeze" << true;
    }
    void aCloseAnswersOnlyForAnEndThatHappened()
    {
        QFETCH(QString, holder);
        QFETCH(bool, endsAtOnce);
        if (holder == "namespace init") {
            if (!pidNamespacesAvailable())
                QSKIP("this process may not make a pid namespace of its own (unshare --pid)");
            const realsys::ProbeReport report = realsys::RunProbeInOwnPidNamespace({"init"});
            QVERIFY2(report.finished, qPrintable(report.problem));
            QCOMPARE(report.values.value("pid"), QStringLiteral("1"));
            QCOMPARE(report.values.value("kill"), QStringLiteral("EOSError:258"));
            QCOMPARE(report.values.value("handles"), QStringLiteral("0"));
            return;
        }
        const auto child = StartHolder();
        QVERIFY(child);
        {
            sockettest::FrozenGroup group(holder == "v1 freezer" ? sockettest::FrozenGroup::Kind::V1Freezer
                                                                 : sockettest::FrozenGroup::Kind::V2Freeze,
                                          child->pid());
            if (!group.frozen())
                QSKIP(group.problem().c_str());
            if (endsAtOnce) {
                QVERIFY(KillProcessByPid(child->pid()));
                QVERIFY(child->waitForEnd(0));
            } else {
                QCOMPARE(RaisedCode(child->pid()), std::optional<DWORD>(WAIT_TIMEOUT));
                QVERIFY(!child->waitForEnd(0));
            }
        }
        // Thawed, a process that lived on ends by the signal that was pending.
        const std::optional<int> status = child->reap();
        QVERIFY(status);
        QVERIFY(WIFSIGNALED(*status));
        QCOMPARE(WTERMSIG(*status), SIGKILL);
    }

    // --- ids that name no process: only inside a pid namespace of our own ------

    void idsThatNameNoProcessAreRefused_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("0") << "zero";
        QTest::newRow("-1, every process to a kill()") << "minus_one";
        QTest::newRow("INT_MIN") << "int_min";
        QTest::newRow("minus a process group") << "minus_sentinel";
        QTest::newRow("exited and reaped") << "reaped";
        QTest::newRow("pid_max") << "pid_max";
        QTest::newRow("INT_MAX") << "int_max";
    }
    void idsThatNameNoProcessAreRefused()
    {
        QFETCH(QString, id);
        if (!pidNamespacesAvailable())
            QSKIP("this process may not make a pid namespace of its own (unshare --pid)");
        if (!ids_)
            ids_ = realsys::RunProbeInOwnPidNamespace({"ids"});
        QVERIFY2(ids_->finished, qPrintable(ids_->problem));
        QCOMPARE(ids_->values.value(id + ".open_terminate"), QStringLiteral("87"));
        QCOMPARE(ids_->values.value(id + ".open_query"), QStringLiteral("87"));
        QCOMPARE(ids_->values.value(id + ".kill"), QStringLiteral("false"));
        // A call on a group or on every process would have ended the sentinel.
        QCOMPARE(ids_->values.value("sentinel_running"), QStringLiteral("yes"));
        QCOMPARE(ids_->values.value("handles"), QStringLiteral("0"));
    }

    void handleOfReapedChildNeverReachesTheIdsNextProcess()
    {
        if (!pidNamespacesAvailable())
            QSKIP("this process may not make a pid namespace of its own (unshare --pid)");
        const QString holder = QString::fromStdString(realsys::HelperPath("qxport_port_holder"));
        const realsys::ProbeReport report = realsys::RunProbeInOwnPidNamespace({"reuse", holder});
        QVERIFY2(report.finished, qPrintable(report.problem));
        const auto value = [&](const char* key) { return report.values.value(key); };
        QCOMPARE(value("old_open"), QStringLiteral("ok"));
        QCOMPARE(value("old_query_before"),
                 "TRUE:" + QString::fromStdString(realsys::HelperPath("qxport_process_probe")));
        if (value("reused") != "yes")
            QSKIP("the next process did not get the reaped id (ns_last_pid not writable)");
        QCOMPARE(value("second_ready"), QStringLiteral("yes"));
        QCOMPARE(value("old_terminate"), QStringLiteral("FALSE:5"));
        QCOMPARE(value("old_query_after"), QStringLiteral("FALSE:87"));
        QCOMPARE(value("second_running"), QStringLiteral("yes"));
        QCOMPARE(value("fresh_query"), "TRUE:" + holder);
        QCOMPARE(value("old_close"), QStringLiteral("TRUE"));
        QCOMPARE(value("handles"), QStringLiteral("0"));
    }

    // An id a table named stands for the process it named: once that process
    // has ended, the id opens nothing, although it names another process now.
    void idBoundByATableNeverReachesTheIdsNextProcess()
    {
        if (!pidNamespacesAvailable())
            QSKIP("this process may not make a pid namespace of its own (unshare --pid)");
        const QString holder = QString::fromStdString(realsys::HelperPath("qxport_port_holder"));
        const realsys::ProbeReport report = realsys::RunProbeInOwnPidNamespace({"bound", holder});
        QVERIFY2(report.finished, qPrintable(report.problem));
        const auto value = [&](const char* key) { return report.values.value(key); };
        QCOMPARE(value("first_listed"), QStringLiteral("yes"));
        if (value("reused") != "yes")
            QSKIP("the next process did not get the ended process's id (ns_last_pid not writable)");
        QCOMPARE(value("open_terminate"), QStringLiteral("87"));
        QCOMPARE(value("open_query"), QStringLiteral("87"));
        QCOMPARE(value("kill"), QStringLiteral("false"));
        QCOMPARE(value("path"), QStringLiteral("EOSError:87"));
        QCOMPARE(value("second_running"), QStringLiteral("yes"));
        QCOMPARE(value("second_listed"), QStringLiteral("yes"));
        QCOMPARE(value("second_open_terminate"), QStringLiteral("ok"));
        QCOMPARE(value("handles"), QStringLiteral("0"));
    }

    // --- a process the caller may not signal -----------------------------------

    void processTheCallerMayNotSignalIsRefusedSilently()
    {
        if (geteuid() != 0)
            QSKIP("needs root, to start a process the account nobody may not signal");
        const auto holder = StartHolder();
        QVERIFY(holder);
        const realsys::ProbeReport report
            = realsys::RunProbeAsNobody({"foreign", QString::number(holder->pid()), "5"});
        QVERIFY2(report.finished, qPrintable(report.problem));
        QCOMPARE(report.values.value("uid"), QStringLiteral("65534"));
        QCOMPARE(report.values.value("open_terminate"), QStringLiteral("5"));
        QCOMPARE(report.values.value("kills_refused"), QStringLiteral("5"));
        QCOMPARE(report.values.value("handles"), QStringLiteral("0"));
        QCOMPARE(report.values.value("descriptors_added"), QStringLiteral("0"));
        QVERIFY(!holder->waitForEnd(200));
    }
};

QTEST_GUILESS_MAIN(TerminationTest)
#include "tst_termination.moc"
