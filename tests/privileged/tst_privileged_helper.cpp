// The privileged helper with the real parts around it: a system bus of the
// test's own that starts the helper as root, the real polkitd with the
// helper's action file and the rules of test.rules, and the lookups and the
// close command run by unprivileged accounts of accounts.txt. private-system
// sets that up and runs this program inside mount, pid and network
// namespaces of its own, so every process here is one the test started and no
// id reaches a process of the machine.

#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QtTest>

#include <fstream>
#include <optional>
#include <thread>

#include "helpers/ProbeRun.h"
#include "helpers/RealSystem.h"
#include "support/SocketChildren.h"

namespace {

constexpr std::uint16_t TcpPort = 1024;   // Corvalis's and Zendra's TCP port
constexpr std::uint16_t UdpPort = 16072;  // Pimsel's, Oblavo's and Quenlor's
const QString AdminPassword = QStringLiteral("qxport-test");

uid_t AccountId(const QString& account)
{
    static const QMap<QString, uid_t> ids{{"qxlister", 61001}, {"qxviewer", 61002}, {"qxrefused", 61003},
                                          {"qxasker", 61004}};
    return ids.value(account);
}

// A child of the test, as root, that holds a TCP listener and a UDP socket on
// the ports.
std::unique_ptr<sockettest::Child> RootHolder()
{
    return std::make_unique<sockettest::Child>([] {
        return sockettest::Listener("127.0.0.1", TcpPort).release() >= 0
            && sockettest::BoundIpv4(SOCK_DGRAM, "0.0.0.0", UdpPort).release() >= 0;
    });
}

std::string OwnProgram() { return realsys::HelperPath("tst_privileged_helper"); }

// The helper probe (helpers/helper_probe.cpp) run by an account, from a copy
// in a folder every account may enter.
class AccountProbe {
public:
    explicit AccountProbe(const QString& account, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        const QString copy = realsys::CopyEveryoneMayRun(folder_, "qxport_helper_probe");
        if (copy.isEmpty())
            return;
        const uid_t id = AccountId(account);
        process_.setProgram(copy);
        process_.setProcessEnvironment(environment);
        process_.setChildProcessModifier([id] {
            if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0)
                _exit(126);
        });
        process_.start();
        process_.waitForStarted();
    }
    ~AccountProbe()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();  // our own child
            process_.waitForFinished();
        }
    }

    qint64 pid() const { return process_.processId(); }

    // One command and its answer; empty when none came in time.
    QString Ask(const QString& command, int timeoutMs = 20000)
    {
        process_.write((command + '\n').toUtf8());
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(timeoutMs))
                return {};
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    // The listed holders of a port: pid to program path.
    QMap<qint64, QString> Holders(const QString& protocol, std::uint16_t port)
    {
        QMap<qint64, QString> holders;
        const QStringList words = Ask(protocol + ' ' + QString::number(port)).split(' ');
        for (const QString& item : words.mid(1))
            holders.insert(item.section(':', 0, 0).toLongLong(), item.section(':', 1));
        return holders;
    }

private:
    QTemporaryDir folder_;
    QProcess process_;
};

// A bus call made by an account with busctl: its exit code and output.
struct BusAnswer {
    int exitCode = -1;
    QString output;
};

BusAnswer CallHelper(const QString& account, const QStringList& methodAndArgs)
{
    QProcess busctl;
    const QString id = QString::number(AccountId(account));
    busctl.start(QStringLiteral("setpriv"),
                 QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups", "busctl", "--system", "call",
                             "com.zendra.qxport.Helper", "/com/zendra/qxport/Helper", "com.zendra.qxport.Helper"}
                     + methodAndArgs);
    busctl.waitForFinished(20000);
    return {busctl.exitCode(), QString::fromUtf8(busctl.readAllStandardOutput() + busctl.readAllStandardError())};
}

// The process that owns the helper's bus name, 0 while none does.
qint64 HelperPid()
{
    QProcess busctl;
    busctl.start(QStringLiteral("busctl"), {"--system", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s",
                                            "com.zendra.qxport.Helper"});
    busctl.waitForFinished(5000);
    const QString output = QString::fromUtf8(busctl.readAllStandardOutput()).trimmed();
    return busctl.exitCode() == 0 ? output.section(' ', 1).toLongLong() : 0;
}

// The identity the helper would give: the pidfd's inode on this kernel.
std::uint64_t IdentityOf(pid_t pid)
{
    const platform::linuxos::UniqueFd pidfd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    struct stat status {};
    return pidfd && fstat(pidfd.get(), &status) == 0 ? status.st_ino : 0;
}

// pkttyagent on a terminal of the test's own, registered for one process.
class TextAgent {
public:
    explicit TextAgent(qint64 subjectPid)
    {
        int notify[2];
        if (pipe(notify) != 0)
            return;
        pid_ = forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            ::close(notify[0]);
            const std::string fd = std::to_string(notify[1]);
            const std::string subject = std::to_string(subjectPid);
            execlp("pkttyagent", "pkttyagent", "--notify-fd", fd.c_str(), "--process", subject.c_str(),
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        ::close(notify[1]);
        pollfd registered{notify[0], POLLIN, 0};
        char byte;
        registered_ = pid_ > 0 && poll(&registered, 1, 10000) == 1 && read(notify[0], &byte, 1) >= 0;
        ::close(notify[0]);
    }
    ~TextAgent()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);  // our own child
            waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0)
            ::close(terminal_);
    }

    bool registered() const { return registered_; }

    // Waits for the password prompt, answers it and waits for the outcome;
    // what the agent showed.
    QString AnswerPrompt(const QString& password)
    {
        QByteArray shown;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        ReadUntil({"Password:"}, shown, deadline);
        // The agent turns echo off once the prompt is shown, dropping what
        // was typed before.
        while (EchoOn() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const QByteArray line = (password + '\n').toUtf8();
        if (shown.contains("Password:") && write(terminal_, line.constData(), line.size()) == line.size())
            ReadUntil({"AUTHENTICATION COMPLETE", "AUTHENTICATION FAILED"}, shown, deadline);
        return QString::fromUtf8(shown);
    }

private:
    // Reads the terminal until one of the texts shows up in shown.
    void ReadUntil(std::initializer_list<const char*> texts, QByteArray& shown,
                   std::chrono::steady_clock::time_point deadline)
    {
        const auto seen = [&] { return std::ranges::any_of(texts, [&](const char* text) { return shown.contains(text); }); };
        while (!seen() && std::chrono::steady_clock::now() < deadline) {
            pollfd output{terminal_, POLLIN, 0};
            char bytes[512];
            if (poll(&output, 1, 100) != 1)
                continue;
            const ssize_t length = read(terminal_, bytes, sizeof bytes);
            if (length <= 0)
                return;
            shown.append(bytes, length);
        }
    }

    bool EchoOn() const
    {
        termios settings{};
        return tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
    }

    pid_t pid_ = -1;
    int terminal_ = -1;
    bool registered_ = false;
};

}  // namespace

class PrivilegedHelperTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"), "run through private-system");
    }

    void listing_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("authorised");
        QTest::newRow("tcp listener, authorised") << "qxlister" << "tcp" << int(TcpPort) << true;
        QTest::newRow("udp socket, authorised") << "qxlister" << "udp" << int(UdpPort) << true;
        QTest::newRow("tcp listener, not authorised") << "qxrefused" << "tcp" << int(TcpPort) << false;
        QTest::newRow("udp socket, not authorised") << "qxrefused" << "udp" << int(UdpPort) << false;
    }

    // An authorised account sees a root process's sockets with its id and
    // program; one that is not sees what it saw without the helper: pid 0.
    void listing()
    {
        QFETCH(QString, account);
        QFETCH(QString, protocol);
        QFETCH(int, port);
        QFETCH(bool, authorised);
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        AccountProbe probe(account);
        const auto holders = probe.Holders(protocol, static_cast<std::uint16_t>(port));
        if (authorised)
            QCOMPARE(holders, (QMap<qint64, QString>{{holder->pid(), QString::fromStdString(OwnProgram())}}));
        else
            QCOMPARE(holders, (QMap<qint64, QString>{{0, QString()}}));
    }

    void ending_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("ends");
        QTest::newRow("authorised") << "qxlister" << true;
        QTest::newRow("refused") << "qxviewer" << false;
        QTest::newRow("authentication dismissed: no agent") << "qxasker" << false;
    }

    // The close command of an unprivileged account ends a listed root
    // process only when polkit allows it; otherwise the command reports a
    // refused open and the process stays listed.
    void ending()
    {
        QFETCH(QString, account);
        QFETCH(bool, ends);
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        AccountProbe probe(account);
        QCOMPARE(probe.Holders("tcp", TcpPort).keys(), QList<qint64>{holder->pid()});
        QCOMPARE(probe.Ask("end " + QString::number(holder->pid())), ends ? "true" : "false");
        if (ends) {
            QVERIFY(holder->EndedBySignal(SIGKILL));
            QCOMPARE(probe.Holders("tcp", TcpPort), (QMap<qint64, QString>{}));
        } else {
            QVERIFY(!holder->EndedBySignal(SIGKILL, std::chrono::milliseconds(200)));
            QCOMPARE(probe.Holders("tcp", TcpPort).keys(), QList<qint64>{holder->pid()});
        }
    }

    // The desktop's way: the end call waits for an authentication agent, here
    // pkttyagent on a terminal of the test's, which asks for the
    // administrator's password.
    void endingThroughAnAuthenticationAgent()
    {
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        AccountProbe probe("qxasker");
        QCOMPARE(probe.Holders("tcp", TcpPort).keys(), QList<qint64>{holder->pid()});
        TextAgent agent(probe.pid());
        QVERIFY(agent.registered());
        std::optional<QString> shown;
        QString answer;
        std::thread typist([&] { shown = agent.AnswerPrompt(AdminPassword); });
        answer = probe.Ask("end " + QString::number(holder->pid()), 60000);
        typist.join();
        QVERIFY2(shown->contains("Authenticating as: qxadmin"), qPrintable(*shown));
        QVERIFY2(shown->contains("AUTHENTICATION COMPLETE"), qPrintable(*shown));
        QCOMPARE(answer, QStringLiteral("true"));
        QVERIFY(holder->EndedBySignal(SIGKILL));
    }

    // A listed id whose process ended and went to another process opens
    // nothing: the client refuses before it asks, and the helper refuses the
    // old identity. The new process survives.
    void reusedIdIsNeverEnded()
    {
        auto first = RootHolder();
        QVERIFY(first->ready());
        AccountProbe probe("qxlister");
        const pid_t id = first->pid();
        const std::uint64_t oldIdentity = IdentityOf(id);
        QCOMPARE(probe.Holders("tcp", TcpPort).keys(), QList<qint64>{id});
        first.reset();  // ends and is reaped
        std::unique_ptr<sockettest::Child> second;
        for (int attempt = 0; attempt < 20 && (!second || second->pid() != id); ++attempt) {
            second.reset();
            std::ofstream("/proc/sys/kernel/ns_last_pid") << id - 1 << std::flush;
            second = RootHolder();
        }
        QVERIFY(second->ready());
        QCOMPARE(second->pid(), id);
        QCOMPARE(probe.Ask("end " + QString::number(id)), QStringLiteral("false"));
        const BusAnswer helper = CallHelper("qxlister", {"EndProcess", "ut", QString::number(id),
                                                         QString::number(oldIdentity)});
        QVERIFY2(helper.output.contains("is not the process named"), qPrintable(helper.output));
        QVERIFY(!second->EndedBySignal(SIGKILL, std::chrono::milliseconds(200)));
    }

    // Without a reachable helper, the lookups and the close command behave
    // as they do on a machine without one.
    void absentHelperChangesNothing()
    {
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        QProcessEnvironment noBus = QProcessEnvironment::systemEnvironment();
        noBus.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/qxport-bus");
        AccountProbe probe("qxlister", noBus);
        QCOMPARE(probe.Holders("tcp", TcpPort), (QMap<qint64, QString>{{0, QString()}}));
        QCOMPARE(probe.Holders("udp", UdpPort), (QMap<qint64, QString>{{0, QString()}}));
        QCOMPARE(probe.Ask("end " + QString::number(holder->pid())), QStringLiteral("false"));
        QVERIFY(!holder->EndedBySignal(SIGKILL, std::chrono::milliseconds(200)));
    }

    void malformedCalls_data()
    {
        QTest::addColumn<QStringList>("call");
        QTest::addColumn<QString>("error");
        QTest::newRow("wrong signature") << QStringList{"SocketHolders", "s", "tcp"} << "Invalid arguments";
        QTest::newRow("unknown protocol") << QStringList{"SocketHolders", "sa(qu)", "sctp", "0"} << "unknown protocol";
        QTest::newRow("port outside the profiles")
            << QStringList{"SocketHolders", "sa(qu)", "tcp", "1", "22", "1"} << "port 22 belongs to none";
        QTest::newRow("port 0") << QStringList{"SocketHolders", "sa(qu)", "udp", "1", "0", "1"} << "port 0 belongs to none";
        QTest::newRow("pid 0") << QStringList{"EndProcess", "ut", "0", "1"} << "no process has this id";
        QTest::newRow("pid as negative") << QStringList{"EndProcess", "ut", "4294967295", "1"} << "no process has this id";
        QTest::newRow("identity 0") << QStringList{"EndProcess", "ut", "2", "0"} << "no process has this id";
        QTest::newRow("pid 1") << QStringList{"EndProcess", "ut", "1", "1"} << "is never ended";
        QTest::newRow("no such process") << QStringList{"EndProcess", "ut", "4194303", "1"} << "not the process named";
        QTest::newRow("unknown method") << QStringList{"Shutdown"} << "Unknown method";
    }

    // Every malformed call gets an error, and the same helper goes on serving.
    void malformedCalls()
    {
        QFETCH(QStringList, call);
        QFETCH(QString, error);
        QVERIFY(CallHelper("qxlister", {"ServedPorts"}).exitCode == 0);
        const qint64 helper = HelperPid();
        QVERIFY(helper > 0);
        const BusAnswer answer = CallHelper("qxlister", call);
        QVERIFY(answer.exitCode != 0);
        QVERIFY2(answer.output.contains(error), qPrintable(answer.output));
        QCOMPARE(CallHelper("qxlister", {"ServedPorts"}).exitCode, 0);
        QCOMPARE(HelperPid(), helper);
    }

    // The helper ends only holders of the profiles' ports.
    void aProcessWithoutServedPortsIsNotEnded()
    {
        sockettest::Child bystander([] { return sockettest::Listener("127.0.0.1", 2222).release() >= 0; });
        QVERIFY(bystander.ready());
        const BusAnswer answer = CallHelper("qxlister", {"EndProcess", "ut", QString::number(bystander.pid()),
                                                         QString::number(IdentityOf(bystander.pid()))});
        QVERIFY2(answer.output.contains("holds no port"), qPrintable(answer.output));
        QVERIFY(!bystander.EndedBySignal(SIGKILL, std::chrono::milliseconds(200)));
    }

    // Once idle, the helper gives its name back and exits; the next call
    // starts a new one.
    void leavesNoDaemonBehind()
    {
        QCOMPARE(CallHelper("qxlister", {"ServedPorts"}).exitCode, 0);
        const qint64 first = HelperPid();
        QVERIFY(first > 0);
        QTRY_COMPARE_WITH_TIMEOUT(HelperPid(), 0, 40000);
        QVERIFY(kill(static_cast<pid_t>(first), 0) != 0);
        QCOMPARE(CallHelper("qxlister", {"ServedPorts"}).exitCode, 0);
        QVERIFY(HelperPid() > 0);
    }
};

QTEST_GUILESS_MAIN(PrivilegedHelperTest)
#include "tst_privileged_helper.moc"
