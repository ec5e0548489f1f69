// A listed id stands for the listed process: once that process has ended and
// its id belongs to a new one, neither closing command nor KillProcessByPid
// ends the new process, and no row shows its program. The window runs in a
// pid namespace of its own (helpers/reuse_window.cpp), where the ended id can
// be handed out again and no id reaches a process of this machine.

#include <QtTest>

#include "helpers/ProbeRun.h"
#include "helpers/RealSystem.h"

namespace {

// unshare with a pid namespace, its own /proc and a network of its own.
const QStringList OwnNamespaces{"--pid", "--fork", "--mount-proc", "--net"};

bool NamespacesAvailable()
{
    QProcess unshare;
    unshare.start(QStringLiteral("unshare"), OwnNamespaces + QStringList{"true"});
    return unshare.waitForFinished(10000) && unshare.exitStatus() == QProcess::NormalExit
        && unshare.exitCode() == 0;
}

// The window helper with these arguments, in namespaces of its own.
realsys::ProbeReport RunReuseWindow(const QStringList& arguments)
{
    QProcess inner;
    inner.setProgram(QStringLiteral("unshare"));
    inner.setArguments(OwnNamespaces + QStringList{QString::fromStdString(realsys::HelperPath("qxport_reuse_window"))}
                       + arguments);
    return realsys::RunConfiguredProbe(inner);
}

}  // namespace

class PidReuseTest : public QObject {
    Q_OBJECT

private slots:
    void newProcessOnAListedIdIsNeverEnded_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("moment");
        QTest::newRow("close selected, id given away before the click") << "selected" << "before";
        QTest::newRow("close selected, id given away while the question is open") << "selected" << "during";
        QTest::newRow("close all, id given away before the click") << "all" << "before";
        QTest::newRow("close all, id given away while the question is open") << "all" << "during";
        QTest::newRow("KillProcessByPid and the path lookup after a lookup") << "kill" << "before";
    }
    void newProcessOnAListedIdIsNeverEnded()
    {
        QFETCH(QString, command);
        QFETCH(QString, moment);
        static const bool available = NamespacesAvailable();
        if (!available)
            QSKIP("this process may not make pid and network namespaces of its own (unshare --pid --net)");
        const realsys::ProbeReport report = RunReuseWindow({command, moment});
        QVERIFY2(report.finished, qPrintable(report.problem));
        const auto value = [&](const char* key) { return report.values.value(key); };
        QCOMPARE(value("listed"), QStringLiteral("1"));
        if (value("ns_last_pid") != "ok")
            QSKIP("ns_last_pid is not writable here: the ended id cannot be handed out again");
        QCOMPARE(value("reused"), QStringLiteral("yes"));

        QCOMPARE(value("q_running"), QStringLiteral("yes"));
        QCOMPARE(value("q_path_shown"), QStringLiteral("no"));
        if (command == "kill") {
            QCOMPARE(value("kill"), QStringLiteral("false"));
            QVERIFY2(!value("path_after").endsWith("/cat"), qPrintable(value("path_after")));
            QCOMPARE(value("owners_after"), value("sharer"));  // R alone, not P's id
        } else {
            QCOMPARE(value("questions"), QStringLiteral("1"));
            QCOMPARE(value("messages"), QStringLiteral("0"));  // no "HATA: ..."
            QCOMPARE(value("id_rows_after"), QStringLiteral("0"));  // listed again, without P
        }
    }

    // Within one scan, a lookup lists X on one port; X ends, its id goes to
    // Y, and a later lookup of the same scan lists Y on another port. The id
    // then stands for neither: closing X's row ends nothing and lists anew,
    // and only then does the id stand for Y, whose row closes Y.
    void idListedForTwoProcessesInOneScanEndsNeither()
    {
        static const bool available = NamespacesAvailable();
        if (!available)
            QSKIP("this process may not make pid and network namespaces of its own (unshare --pid --net)");
        const realsys::ProbeReport report = RunReuseWindow({QStringLiteral("within-scan")});
        QVERIFY2(report.finished, qPrintable(report.problem));
        const auto value = [&](const char* key) { return report.values.value(key); };
        if (value("ns_last_pid") != "ok")
            QSKIP("ns_last_pid is not writable here: the ended id cannot be handed out again");
        QCOMPARE(value("reused"), QStringLiteral("yes"));
        QCOMPARE(value("first_rows"), QStringLiteral("1"));
        QCOMPARE(value("second_rows"), QStringLiteral("1"));
        QCOMPARE(value("second_running_after_first_close"), QStringLiteral("yes"));
        QCOMPARE(value("rows_after_first_close"), QStringLiteral("1"));
        QCOMPARE(value("second_rows_after_first_close"), QStringLiteral("1"));
        QCOMPARE(value("second_ended_by_second_close"), QStringLiteral("yes"));
        QCOMPARE(value("questions"), QStringLiteral("2"));
        QCOMPARE(value("messages"), QStringLiteral("0"));
    }
};

QTEST_GUILESS_MAIN(PidReuseTest)
#include "tst_pid_reuse.moc"
