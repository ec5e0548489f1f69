// The privileged helper with the real parts around it: a system bus of the
// test's own that starts the helper as root, the real polkitd with the
// helper's action file and the rules of test.rules, and the lookups and the
// close command run by unprivileged accounts of accounts.txt. private-system
// sets that up and runs this program inside mount, pid and network
// namespaces of its own, so every process here is one the test started and no
// id reaches a process of the machine.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <QtTest>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/prctl.h>

#include "helpers/ProbeRun.h"
#include "helpers/RealSystem.h"
#include "support/DescriptorPassing.h"
#include "support/SocketChildren.h"

namespace {

constexpr std::uint16_t TcpPort = 1024;   // Corvalis's and Zendra's TCP port
constexpr std::uint16_t UdpPort = 16072;  // Pimsel's, Oblavo's and Quenlor's
const QString AdminPassword = QStringLiteral("qxport-test");

uid_t AccountId(const QString& account)
{
    static const QMap<QString, uid_t> ids{{"qxlister", 61001}, {"qxviewer", 61002}, {"qxrefused", 61003},
                                          {"qxasker", 61004}, {"qxstranger", 61006}};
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

// A child of the test, as root, that holds a UDP socket on a port.
std::unique_ptr<sockettest::Child> RootUdpHolder(std::uint16_t port)
{
    return std::make_unique<sockettest::Child>(
        [port] { return sockettest::BoundIpv4(SOCK_DGRAM, "0.0.0.0", port).release() >= 0; });
}

std::string OwnProgram() { return realsys::HelperPath("tst_privileged_helper"); }

// A copy of one of the test's helper programs in a folder every account may
// enter, nested deep enough that its path is about `pathLength` long.
QString CopyForEveryone(const QTemporaryDir& folder, const char* program, int pathLength)
{
    QString copy = realsys::CopyEveryoneMayRun(folder, program);
    QString deep = folder.path();
    while (!copy.isEmpty() && deep.size() + 200 < pathLength) {
        deep += '/' + QString(190, QChar('d'));
        if (!QDir().mkdir(deep) || !QFile::setPermissions(deep, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                   | QFile::ReadOther | QFile::ExeOther))
            return {};
    }
    if (deep == folder.path())
        return copy;
    const QString moved = deep + '/' + QString::fromLatin1(program);
    return QFile::rename(copy, moved) ? moved : QString();
}

// One of the test's helper programs run by an account, talking in lines.
class AccountProgram {
public:
    AccountProgram(const QString& account, const char* program, const QStringList& args = {},
                   const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                   int pathLength = 0)
    {
        const QString copy = CopyForEveryone(folder_, program, pathLength);
        if (copy.isEmpty())
            return;
        const uid_t id = AccountId(account);
        process_.setProgram(copy);
        process_.setArguments(args);
        process_.setProcessEnvironment(environment);
        process_.setChildProcessModifier([id] {
            if (setgroups(0, nullptr) != 0 || setgid(id) != 0 || setuid(id) != 0)
                _exit(126);
        });
        process_.start();
        process_.waitForStarted();
    }
    ~AccountProgram()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000)) {
            process_.kill();  // our own child
            process_.waitForFinished();
        }
    }

    qint64 pid() const { return process_.processId(); }
    void Send(const QString& line)
    {
        process_.write((line + '\n').toUtf8());
        process_.waitForBytesWritten(5000);
    }
    // The next line it writes; empty when none came in time.
    QString ReadLine(int timeoutMs = 20000)
    {
        while (!process_.canReadLine())
            if (!process_.waitForReadyRead(timeoutMs))
                return {};
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

private:
    QTemporaryDir folder_;
    QProcess process_;
};

// The helper probe (helpers/helper_probe.cpp) run by an account.
class AccountProbe : public AccountProgram {
public:
    explicit AccountProbe(const QString& account, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
        : AccountProgram(account, "qxport_helper_probe", {}, environment)
    {
    }

    // One command and its answer; empty when none came in time.
    QString Ask(const QString& command, int timeoutMs = 20000)
    {
        Send(command);
        return ReadLine(timeoutMs);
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
};

// The attacks of helpers/bus_attacker.cpp run by an account.
class Attacker : public AccountProgram {
public:
    Attacker(const QString& account, const QStringList& args, int pathLength = 0)
        : AccountProgram(account, "qxport_bus_attacker", args, QProcessEnvironment::systemEnvironment(), pathLength)
    {
    }
};

// A bus call made by an account with busctl: its exit code and output.
struct BusAnswer {
    int exitCode = -1;
    QString output;
};

// busctl lets the helper ask the person unless told otherwise.
BusAnswer CallHelper(const QString& account, const QStringList& methodAndArgs, bool mayAsk = true)
{
    QProcess busctl;
    const QString id = QString::number(AccountId(account));
    const QString interactive = QStringLiteral("--allow-interactive-authorization=") + (mayAsk ? "yes" : "no");
    busctl.start(QStringLiteral("setpriv"),
                 QStringList{"--reuid=" + id, "--regid=" + id, "--clear-groups", "busctl", "--system", interactive,
                             "call", "com.zendra.qxport.Helper", "/com/zendra/qxport/Helper",
                             "com.zendra.qxport.Helper"}
                     + methodAndArgs);
    busctl.waitForFinished(20000);
    return {busctl.exitCode(), QString::fromUtf8(busctl.readAllStandardOutput() + busctl.readAllStandardError())};
}

// The process that owns a bus name, 0 while none does.
qint64 OwnerPid(const QString& name)
{
    QProcess busctl;
    busctl.start(QStringLiteral("busctl"), {"--system", "call", "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetConnectionUnixProcessID", "s", name});
    busctl.waitForFinished(5000);
    const QString output = QString::fromUtf8(busctl.readAllStandardOutput()).trimmed();
    return busctl.exitCode() == 0 ? output.section(' ', 1).toLongLong() : 0;
}

qint64 HelperPid() { return OwnerPid(QStringLiteral("com.zendra.qxport.Helper")); }

// The most memory the process has used so far, in KiB; 0 when unknown.
qint64 PeakMemoryKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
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
    // What the agent wrote to its terminal so far, byte for byte.
    const QByteArray& shown() const { return shown_; }
    // What it has shown so far is left behind: the next prompt is waited for anew.
    void Forget() { shown_.clear(); }

    // Waits for the password prompt; whether it came.
    bool WaitForPrompt()
    {
        ReadUntil({"Password:"}, shown_, std::chrono::steady_clock::now() + std::chrono::seconds(20));
        return shown_.contains("Password:");
    }

    // Waits for the password prompt, answers it and waits for the outcome;
    // what the agent showed.
    QString AnswerPrompt(const QString& password)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        WaitForPrompt();
        // The agent turns echo off once the prompt is shown, dropping what
        // was typed before.
        while (EchoOn() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const QByteArray line = (password + '\n').toUtf8();
        if (shown_.contains("Password:") && write(terminal_, line.constData(), line.size()) == line.size())
            ReadUntil({"AUTHENTICATION COMPLETE", "AUTHENTICATION FAILED"}, shown_, deadline);
        return QString::fromUtf8(shown_);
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
    QByteArray shown_;
};

// Switches the calling process to a test account for good.
bool BecomeAccount(const QString& account)
{
    const uid_t id = AccountId(account);
    return setgroups(0, nullptr) == 0 && setgid(id) == 0 && setuid(id) == 0;
}

// A process of qxviewer that holds a listener on the TCP port which
// qxrefused made and sent to it; the maker has ended.
std::unique_ptr<sockettest::Child> ReceiverOfAnotherAccountsSocket()
{
    return std::make_unique<sockettest::Child>([] {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
            return false;
        const pid_t maker = fork();
        if (maker == 0) {
            const auto listener = BecomeAccount("qxrefused") ? sockettest::Listener("127.0.0.1", TcpPort)
                                                              : sockettest::UniqueFd();
            _exit(listener && sockettest::SendDescriptor(pair[1], listener.get()) ? 0 : 1);
        }
        int status = 1;
        return maker > 0 && waitpid(maker, &status, 0) == maker && status == 0 && BecomeAccount("qxviewer")
            && sockettest::ReceiveDescriptor(pair[0]) >= 0;
    });
}

// The first process of a pid namespace of its own, as root, holding the TCP
// port; the child that made the namespace tells its pid here through pidOut.
std::unique_ptr<sockettest::Child> NamespaceInitHolder(int pidOut)
{
    return std::make_unique<sockettest::Child>(
        [pidOut] {
            int ready[2];
            if (pipe(ready) != 0 || unshare(CLONE_NEWPID) != 0)
                return false;
            const pid_t init = fork();
            if (init == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                const auto listener = sockettest::Listener("127.0.0.1", TcpPort);
                const char byte = listener ? 'r' : 'f';
                if (write(ready[1], &byte, 1) != 1 || !listener)
                    _exit(1);
                pause();
                _exit(0);
            }
            char byte = 0;
            return init > 0 && read(ready[0], &byte, 1) == 1 && byte == 'r'
                && write(pidOut, &init, sizeof init) == sizeof init;
        },
        std::function<bool()>(), std::vector<int>{pidOut});
}

// A copy of the port keeper (helpers/port_keeper.cpp) under a file name of
// the test's, any bytes but '/', holding the TCP port: run as root, or
// through the command given before it. Talks in lines.
class Keeper {
public:
    explicit Keeper(const std::string& fileName, const std::vector<std::string>& before = {})
    {
        char folder[] = "/tmp/qxport-keeper.XXXXXX";
        if (mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0)
            return;
        folder_ = folder;
        path_ = CopyBeside(fileName);
        std::vector<std::string> words = before;
        words.insert(words.end(), {path_, "hold", std::to_string(TcpPort)});
        int input[2], output[2];
        if (path_.empty() || pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(input[0], STDIN_FILENO);
            dup2(output[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (std::string& word : words)
                argv.push_back(word.data());
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        input_ = input[1];
        output_ = output[0];
    }
    ~Keeper()
    {
        if (input_ >= 0)
            ::close(input_);
        if (pid_ > 0 && !Ended(std::chrono::seconds(5))) {
            kill(pid_, SIGKILL);  // our own child
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            ::close(output_);
        if (!folder_.empty())
            std::filesystem::remove_all(folder_);
    }

    pid_t pid() const { return pid_; }
    const std::string& folder() const { return folder_; }
    // A copy of the keeper beside this one under another file name; its path.
    std::string CopyBeside(const std::string& fileName) const
    {
        const std::string copy = folder_ + '/' + fileName;
        std::error_code error;
        std::filesystem::copy_file(realsys::HelperPath("qxport_port_keeper"), copy, error);
        return !error && chmod(copy.c_str(), 0755) == 0 ? copy : std::string();
    }
    void Send(const std::string& line)
    {
        const std::string text = line + '\n';
        if (write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            qWarning("the keeper takes no input");
    }
    // The next line it writes; empty when none came within 20 seconds.
    std::string ReadLine()
    {
        std::string line;
        char byte = 0;
        pollfd ready{output_, POLLIN, 0};
        while (poll(&ready, 1, 20000) == 1 && read(output_, &byte, 1) == 1 && byte != '\n')
            line += byte;
        return line;
    }
    // Whether the process it started has ended within the time.
    bool Ended(std::chrono::milliseconds within)
    {
        const auto deadline = std::chrono::steady_clock::now() + within;
        do {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        } while (std::chrono::steady_clock::now() < deadline);
        return false;
    }

private:
    std::string folder_;
    std::string path_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

// What the text agent shows of the helper's dialog for an end of pid.
QByteArray EndMessage(const QByteArray& program, const std::string& folder, qint64 pid, const QString& account,
                      const QString& ports)
{
    return "to end " + program + " in " + QByteArray::fromStdString(folder)
        + QStringLiteral(" (process %1 of account %2, port %3)").arg(pid).arg(account, ports).toUtf8();
}

qint64 ElapsedMs(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - since).count();
}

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
    // administrator's password and says which program it would end.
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
        // The dialog names what it ends, from the details the helper gives.
        const std::string own = OwnProgram();
        const QByteArray named = EndMessage("tst_privileged_helper", own.substr(0, own.rfind('/')), holder->pid(),
                                            "root", "1024, 16072");
        QVERIFY2(shown->contains(QString::fromUtf8(named)), qPrintable(*shown));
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

    void systemServicesAreNeverEnded_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("listed");
        QTest::newRow("the bus daemon, holding a queued socket") << "bus" << "is never ended" << true;
        QTest::newRow("polkitd") << "polkit" << "is never ended" << false;
        QTest::newRow("the helper itself") << "helper" << "is never ended" << false;
        QTest::newRow("pid 1 of a pid namespace that root made, holding the port")
            << "init" << "is never ended: it is the first process of a pid namespace that root made" << true;
        QTest::newRow("a holder of another account's socket") << "receiver" << "holds no port" << true;
    }

    // Whatever they hold and whoever asks, the system's own services are
    // never ended, nor is a process that holds a served port only because
    // another account sent it the socket; the window may still list them.
    void systemServicesAreNeverEnded()
    {
        QFETCH(QString, target);
        QFETCH(QString, answer);
        QFETCH(bool, listed);
        QCOMPARE(CallHelper("qxlister", {"ServedPorts"}).exitCode, 0);
        std::optional<Attacker> attacker;
        std::unique_ptr<sockettest::Child> child;
        qint64 pid = 0;
        if (target == "bus") {
            attacker.emplace("qxrefused", QStringList{"queue-socket", QString::number(TcpPort)});
            QCOMPARE(attacker->ReadLine(), QStringLiteral("queued"));
            pid = OwnerPid("org.freedesktop.DBus");
        } else if (target == "polkit") {
            pid = OwnerPid("org.freedesktop.PolicyKit1");
        } else if (target == "helper") {
            pid = HelperPid();
        } else if (target == "init") {
            int told[2];
            QVERIFY(pipe(told) == 0);
            child = NamespaceInitHolder(told[1]);
            ::close(told[1]);
            pid_t init = 0;
            QVERIFY(child->ready() && read(told[0], &init, sizeof init) == sizeof init);
            ::close(told[0]);
            pid = init;
        } else {
            child = ReceiverOfAnotherAccountsSocket();
            QVERIFY(child->ready());
            pid = child->pid();
        }
        QVERIFY(pid > 0);
        if (listed) {
            AccountProbe probe("qxlister");
            QVERIFY(probe.Holders("tcp", TcpPort).contains(pid));
        }
        const BusAnswer ending = CallHelper("qxlister", {"EndProcess", "ut", QString::number(pid),
                                                         QString::number(IdentityOf(static_cast<pid_t>(pid)))});
        QVERIFY2(ending.output.contains(answer), qPrintable(ending.output));
        QCOMPARE(kill(static_cast<pid_t>(pid), 0), 0);
        QCOMPARE(CallHelper("qxlister", {"ServedPorts"}).exitCode, 0);
    }

    void theDialogShowsTheProgramAsItIs_data()
    {
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QByteArray>("shownName");
        QTest::addColumn<QByteArrayList>("neverShown");
        QTest::newRow("a forged line, a cleared screen and a C1 control")
            << QByteArray("corvalis\n==== AUTHENTICATION COMPLETE ====\n\x1b[2J\xc2\x9b" "31m")
            << QByteArray("corvalis\\x0a==== AUTHENTICATION COMPLETE ====\\x0a\\x1b[2J\\u009b31m")
            << QByteArrayList{"\n==== AUTHENTICATION COMPLETE", "\x1b[2J", "\xc2\x9b"};
        QTest::newRow("a direction override and markup")
            << QByteArray("\xe2\x80\xae" "exe.<b>corvalis<span size='x'>")
            << QByteArray("\\u202eexe.&lt;b&gt;corvalis&lt;span size='x'&gt;") << QByteArrayList{"\xe2\x80\xae", "<b>"};
        QTest::newRow("bytes that are not UTF-8")
            << QByteArray("corvalis\xff\xfe") << QByteArray("corvalis\\xff\\xfe") << QByteArrayList{"\xff\xfe"};
    }

    // Whatever its program's file is called, the dialog comes up and names
    // it with visible characters only: an agent that writes the message to a
    // terminal writes no line, escape or direction of the holder's (before,
    // pkttyagent wrote them raw, and a name that is not UTF-8 kept polkit
    // from being asked at all).
    void theDialogShowsTheProgramAsItIs()
    {
        QFETCH(QByteArray, fileName);
        QFETCH(QByteArray, shownName);
        QFETCH(QByteArrayList, neverShown);
        Keeper holder(fileName.toStdString());
        QCOMPARE(holder.ReadLine(), std::string("holding"));
        AccountProbe probe("qxasker");
        QCOMPARE(probe.Holders("tcp", TcpPort).keys(), QList<qint64>{holder.pid()});
        TextAgent agent(probe.pid());
        QVERIFY(agent.registered());
        probe.Send("end " + QString::number(holder.pid()));
        QVERIFY2(agent.WaitForPrompt(), agent.shown().constData());
        const QByteArray named = EndMessage(shownName, holder.folder(), holder.pid(), "root", "1024");
        QVERIFY2(agent.shown().contains(named), agent.shown().constData());
        for (const QByteArray& raw : neverShown)
            QVERIFY2(!agent.shown().contains(raw), agent.shown().constData());
    }

    // The holder execs another program while the dialog names the first:
    // the approval ends nothing, and the caller is told the process no
    // longer holds what it listed. Listed again, the process is asked about
    // under its new program, and that approval ends it.
    void theProgramApprovedIsTheProgramEnded()
    {
        Keeper holder("first-program");
        QCOMPARE(holder.ReadLine(), std::string("holding"));
        const std::string second = holder.CopyBeside("second-program");
        AccountProbe probe("qxasker");
        QCOMPARE(probe.Holders("tcp", TcpPort).keys(), QList<qint64>{holder.pid()});
        {
            TextAgent agent(probe.pid());
            QVERIFY(agent.registered());
            probe.Send("end " + QString::number(holder.pid()));
            QVERIFY(agent.WaitForPrompt());
            QVERIFY2(agent.shown().contains(EndMessage("first-program", holder.folder(), holder.pid(), "root", "1024")),
                     agent.shown().constData());
            holder.Send("exec " + second);
            QCOMPARE(holder.ReadLine(), std::string("kept"));
            QVERIFY(agent.AnswerPrompt(AdminPassword).contains("AUTHENTICATION COMPLETE"));
            QCOMPARE(probe.ReadLine(), QStringLiteral("false"));
        }
        QVERIFY(!holder.Ended(std::chrono::milliseconds(300)));
        QCOMPARE(probe.Holders("tcp", TcpPort),
                 (QMap<qint64, QString>{{holder.pid(), QString::fromStdString(second)}}));
        TextAgent agent(probe.pid());
        QVERIFY(agent.registered());
        probe.Send("end " + QString::number(holder.pid()));
        QVERIFY(agent.WaitForPrompt());
        QVERIFY2(agent.shown().contains(EndMessage("second-program", holder.folder(), holder.pid(), "root", "1024")),
                 agent.shown().constData());
        QVERIFY(agent.AnswerPrompt(AdminPassword).contains("AUTHENTICATION COMPLETE"));
        QCOMPARE(probe.ReadLine(), QStringLiteral("true"));
        QVERIFY(holder.Ended(std::chrono::seconds(5)));
    }

    // An account's `unshare -Urpf` holder is the first process of a pid
    // namespace the account made for itself: it is ended like any holder
    // once the administrator approves, and the dialog says that the
    // namespace's processes end with it (before, it was never ended). A
    // namespace that root made stays refused (systemServicesAreNeverEnded).
    void anAccountsOwnPidNamespaceIsEnded()
    {
        const QString id = QString::number(AccountId("qxstranger"));
        Keeper holder("corvalis-server", {"setpriv", ("--reuid=" + id).toStdString(), ("--regid=" + id).toStdString(),
                                          "--clear-groups", "unshare", "-Urpf"});
        QCOMPARE(holder.ReadLine(), std::string("holding"));
        AccountProbe probe("qxasker");
        const QList<qint64> listed = probe.Holders("tcp", TcpPort).keys();
        QCOMPARE(listed.size(), 1);
        const qint64 init = listed.front();
        QFile status(QStringLiteral("/proc/%1/status").arg(init));
        QVERIFY(status.open(QIODevice::ReadOnly));
        QVERIFY2(status.readAll().contains(QByteArray("NSpid:\t") + QByteArray::number(init) + "\t1\n"),
                 "the holder is the first process of its namespace");
        TextAgent agent(probe.pid());
        QVERIFY(agent.registered());
        probe.Send("end " + QString::number(init));
        QVERIFY(agent.WaitForPrompt());
        const QByteArray named = EndMessage("corvalis-server", holder.folder(), init, "qxstranger", "1024")
            + "; it is the first process of a pid namespace of its own, and every process there ends with it";
        QVERIFY2(agent.shown().contains(named), agent.shown().constData());
        QVERIFY(agent.AnswerPrompt(AdminPassword).contains("AUTHENTICATION COMPLETE"));
        QCOMPARE(probe.ReadLine(), QStringLiteral("true"));
        QVERIFY(holder.Ended(std::chrono::seconds(5)));
    }

    void unauthorisedEndsAnswerAlike_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("mayAsk");
        QTest::newRow("refused by polkit") << "qxviewer" << true;
        QTest::newRow("would need a password, may not ask") << "qxasker" << false;
        QTest::newRow("would need a password, no agent") << "qxstranger" << true;
    }

    // A caller without the right learns nothing about the process it names:
    // a holder, a bystander, pid 1 and no process at all get one answer, and
    // nothing is ended.
    void unauthorisedEndsAnswerAlike()
    {
        QFETCH(QString, account);
        QFETCH(bool, mayAsk);
        const auto holder = RootHolder();
        sockettest::Child bystander([] { return sockettest::Listener("127.0.0.1", 2222).release() >= 0; });
        QVERIFY(holder->ready() && bystander.ready());
        const QList<std::pair<pid_t, std::uint64_t>> targets{
            {holder->pid(), IdentityOf(holder->pid())}, {bystander.pid(), IdentityOf(bystander.pid())},
            {1, IdentityOf(1)}, {4194303, 1}};
        for (const auto& [pid, identity] : targets) {
            const BusAnswer answer = CallHelper(account, {"EndProcess", "ut", QString::number(pid), QString::number(identity)}, mayAsk);
            QVERIFY2(answer.output.contains("not authorised to end this process"), qPrintable(answer.output));
        }
        QVERIFY(!holder->EndedBySignal(SIGKILL, std::chrono::milliseconds(200)));
    }

    void othersAreServedMeanwhile_data()
    {
        QTest::addColumn<QString>("attack");
        QTest::newRow("an end waits for a password that never comes") << "password";
        QTest::newRow("800 unauthorised ends sent at once") << "flood";
    }

    // While one caller keeps the helper busy, another's listing is answered
    // as usual (before, it waited for the password's five minutes, or for
    // every call of the flood).
    void othersAreServedMeanwhile()
    {
        QFETCH(QString, attack);
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        const QString pid = QString::number(holder->pid());
        std::optional<AccountProbe> asker;
        std::optional<TextAgent> agent;
        std::optional<Attacker> flood;
        if (attack == "password") {
            asker.emplace("qxasker");
            QCOMPARE(asker->Holders("tcp", TcpPort).keys(), QList<qint64>{holder->pid()});
            agent.emplace(asker->pid());
            QVERIFY(agent->registered());
            asker->Send("end " + pid);
            QVERIFY(agent->WaitForPrompt());
        } else {
            flood.emplace("qxrefused", QStringList{"flood-end", "800", pid, QString::number(IdentityOf(holder->pid()))});
            QCOMPARE(flood->ReadLine(), QStringLiteral("sent"));
        }
        AccountProbe lister("qxlister");
        const auto start = std::chrono::steady_clock::now();
        const auto holders = lister.Holders("tcp", TcpPort);
        const qint64 elapsed = ElapsedMs(start);
        qInfo("listing while %s: %lld ms", qPrintable(attack), elapsed);
        QCOMPARE(holders.keys(), QList<qint64>{holder->pid()});
        QVERIFY2(elapsed < 2000, qPrintable(QStringLiteral("listing took %1 ms").arg(elapsed)));
        agent.reset();  // the person goes away: the end is refused
        if (asker)
            QCOMPARE(asker->ReadLine(), QStringLiteral("false"));
        QVERIFY(!holder->EndedBySignal(SIGKILL, std::chrono::milliseconds(200)));
    }

    // A listing never asks the person: a caller that would need a password
    // is refused at once, even when it allows asking and runs an agent of
    // its own that never answers (before, the helper waited for that agent).
    void aListingNeverAsks()
    {
        Attacker caller("qxstranger", {"list-asking", QString::number(TcpPort)});
        QCOMPARE(caller.ReadLine(), QStringLiteral("ready"));
        TextAgent agent(caller.pid());
        QVERIFY(agent.registered());
        caller.Send("go");
        const QStringList answer = caller.ReadLine(40000).split(' ');
        QCOMPARE(answer.value(0) + ' ' + answer.value(1),
                 QStringLiteral("error com.zendra.qxport.Helper.Error.NotAuthorized"));
        QVERIFY2(answer.value(2).toLongLong() < 2000, qPrintable(answer.join(' ')));
    }

    // One call that names its own socket 65,536 times, from a program whose
    // path is about 3.8 kB long, is answered at once with one entry and
    // costs the helper little memory (before: 956 MB and no answer).
    void oneListingIsBounded()
    {
        QCOMPARE(CallHelper("qxlister", {"ServedPorts"}).exitCode, 0);
        const qint64 helper = HelperPid();
        const qint64 peakBefore = PeakMemoryKiB(helper);
        QVERIFY(peakBefore > 0);
        Attacker caller("qxlister", {"many-sockets", QString::number(TcpPort), "65536"}, 3800);
        const QStringList answer = caller.ReadLine(30000).split(' ');
        const qint64 growth = PeakMemoryKiB(helper) - peakBefore;
        qInfo("65536-socket listing: \"%s\", helper peak %lld KiB (+%lld KiB)", qPrintable(answer.join(' ')),
              PeakMemoryKiB(helper), growth);
        QCOMPARE(answer.value(0), QStringLiteral("answer"));
        QCOMPARE(answer.value(1), QStringLiteral("1"));
        QVERIFY2(answer.value(2).toLongLong() < 1000, qPrintable(answer.join(' ')));
        QCOMPARE(HelperPid(), helper);
        QVERIFY2(growth < 8 * 1024, qPrintable(QStringLiteral("the helper grew by %1 KiB").arg(growth)));
    }

    // A person who refused a dialog is asked again at the next try, at once:
    // a kept no would refuse the retry silently.
    void aRefusedDialogIsAskedAgain()
    {
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        AccountProbe probe("qxasker");
        QCOMPARE(probe.Holders("tcp", TcpPort).keys(), QList<qint64>{holder->pid()});
        TextAgent agent(probe.pid());
        QVERIFY(agent.registered());
        const QString end = "end " + QString::number(holder->pid());
        QString refused;
        std::thread typist([&] { refused = agent.AnswerPrompt(QStringLiteral("not the password")); });
        QCOMPARE(probe.Ask(end, 60000), QStringLiteral("false"));
        typist.join();
        QVERIFY2(refused.contains("AUTHENTICATION FAILED"), qPrintable(refused));
        agent.Forget();
        QString approved;
        typist = std::thread([&] { approved = agent.AnswerPrompt(AdminPassword); });
        const QString answer = probe.Ask(end, 60000);
        typist.join();
        QVERIFY2(approved.contains("AUTHENTICATION COMPLETE"), qPrintable(approved));
        QCOMPARE(answer, QStringLiteral("true"));
        QVERIFY(holder->EndedBySignal(SIGKILL));
    }

    // One account whose own agent never answers keeps dialogs pending from
    // 32 connections, four each: beyond its share the calls get
    // LimitsExceeded, and another account lists and ends as usual (before,
    // the bus refused the helper's questions for everyone once 128 were
    // pending, and every other account was refused at once).
    void pendingDialogsOfOneAccountRefuseNoOther()
    {
        std::vector<std::unique_ptr<sockettest::Child>> targets;
        QStringList args{"ask-forever", "32"};
        for (const std::uint16_t port : {1025, 1026, 1027, 1033}) {
            targets.push_back(RootUdpHolder(port));
            QVERIFY(targets.back()->ready());
            args << QStringLiteral("%1:%2").arg(targets.back()->pid()).arg(IdentityOf(targets.back()->pid()));
        }
        Attacker asker("qxasker", args);
        const QStringList pending = asker.ReadLine(60000).split(' ');
        qInfo("32 connections asking four times each: \"%s\"", qPrintable(pending.join(' ')));
        QCOMPARE(pending.value(0), QStringLiteral("pending"));
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        AccountProbe lister("qxlister");
        QCOMPARE(lister.Holders("tcp", TcpPort).keys(), QList<qint64>{holder->pid()});
        QCOMPARE(lister.Ask("end " + QString::number(holder->pid())), QStringLiteral("true"));
        QVERIFY(holder->EndedBySignal(SIGKILL));
        QVERIFY2(pending.value(1).toInt() >= 100, qPrintable(pending.join(' ')));
        for (const auto& target : targets)
            QVERIFY(!target->EndedBySignal(SIGKILL, std::chrono::milliseconds(10)));
    }

    // While one account floods the helper from ten connections, five asking
    // about 65,536 sockets a call and five ending with the person asked, an
    // account that lists every 50 ms is answered every time, quickly, and
    // the helper stays small (before: a median of seconds, a listing
    // refused and a peak of hundreds of MB). The figures are told; the
    // latency bound is generous, for a loaded machine.
    void aFloodingAccountLeavesOthersServed()
    {
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        QCOMPARE(CallHelper("qxlister", {"ServedPorts"}).exitCode, 0);
        const qint64 helper = HelperPid();
        Attacker flood("qxasker", {"flood", "5", "5", "1025", QString::number(holder->pid()),
                                   QString::number(IdentityOf(holder->pid()))});
        QCOMPARE(flood.ReadLine(), QStringLiteral("flooding"));
        Attacker lister("qxlister", {"list-every", "50", "100", "1026"});
        const QStringList listed = lister.ReadLine(120000).split(' ');
        flood.Send("stop");
        const QString stopped = flood.ReadLine(60000);
        const qint64 peak = PeakMemoryKiB(helper);
        qInfo("listing every 50 ms during the flood: \"%s\" (wrong, median, p95, max ms); flood: \"%s\"; "
              "helper peak %lld KiB",
              qPrintable(listed.join(' ')), qPrintable(stopped), peak);
        QCOMPARE(listed.value(0), QStringLiteral("listed"));
        QCOMPARE(listed.value(1), QStringLiteral("0"));
        QVERIFY2(listed.value(2).toLongLong() < 1000, qPrintable(listed.join(' ')));
        QCOMPARE(HelperPid(), helper);
        QVERIFY2(peak < 32 * 1024, qPrintable(QStringLiteral("helper peak %1 KiB").arg(peak)));
        QVERIFY(!holder->EndedBySignal(SIGKILL, std::chrono::milliseconds(10)));
    }

    // Four calls from an account without any right, each with a protocol of
    // 30 MiB, are refused without the text repeated, and the helper stays
    // small (before: 128 MB, the text sent back in each error).
    void hugeArgumentsAreRefusedSmall()
    {
        QCOMPARE(CallHelper("qxlister", {"ServedPorts"}).exitCode, 0);
        const qint64 helper = HelperPid();
        Attacker caller("qxstranger", {"huge-protocol", "30", "4"});
        const QStringList refused = caller.ReadLine(60000).split(' ');
        const qint64 peak = PeakMemoryKiB(helper);
        qInfo("four 30 MiB protocols: \"%s\", helper peak %lld KiB", qPrintable(refused.join(' ')), peak);
        QCOMPARE(refused.value(0), QStringLiteral("refused"));
        QVERIFY2(refused.value(2).toLongLong() < 256, qPrintable(refused.join(' ')));
        QCOMPARE(HelperPid(), helper);
        QVERIFY2(peak < 16 * 1024, qPrintable(QStringLiteral("helper peak %1 KiB").arg(peak)));
    }

    // A caller that leaves while a person is being asked has its question
    // taken back: even when the password is typed, nothing is ended.
    void anEndWhoseCallerLeftEndsNothing()
    {
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        Attacker caller("qxasker", {"end-and-leave", QString::number(holder->pid()),
                                    QString::number(IdentityOf(holder->pid()))});
        QCOMPARE(caller.ReadLine(), QStringLiteral("ready"));
        TextAgent agent(caller.pid());
        QVERIFY(agent.registered());
        caller.Send("go");
        QCOMPARE(caller.ReadLine(), QStringLiteral("sent"));
        QVERIFY(agent.WaitForPrompt());
        caller.Send("leave");
        QCOMPARE(caller.ReadLine(), QStringLiteral("left"));
        agent.AnswerPrompt(AdminPassword);
        QVERIFY(!holder->EndedBySignal(SIGKILL, std::chrono::seconds(2)));
        QCOMPARE(CallHelper("qxlister", {"ServedPorts"}).exitCode, 0);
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
