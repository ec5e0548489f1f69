// The command line of an account that is not root, in a private system of
// the test's own (private-system): root's holder comes through the
// privileged helper as in the window; ending it asks the administrator's
// password through polkit's text agent on the terminal, and without a
// terminal the refusal is reported.

#include <QtTest>

#include <grp.h>
#include <pty.h>
#include <termios.h>

#include "formPortKontrol.h"
#include "helpers/ProbeRun.h"
#include "support/FakeDialogs.h"
#include "support/SocketChildren.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

namespace {

constexpr uid_t Lister = 61001;  // polkit lets it list, and refuses nothing it asks
constexpr uid_t Asker = 61004;   // lists; ending asks for the administrator's password
const QByteArray AdminPassword = "qxport-test";
constexpr int Quenlor = 3;  // UDP 16072

std::unique_ptr<sockettest::Child> RootHolder()
{
    return std::make_unique<sockettest::Child>(
        [] { return sockettest::BoundIpv4(SOCK_DGRAM, "0.0.0.0", 16072).release() >= 0; });
}

// The command line copied where every account may run it.
class AccountCli {
public:
    AccountCli()
    {
        const QString copy = folder_.filePath(QStringLiteral("qxport-cli"));
        const auto everyone = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
            | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
        if (QFile::copy(QStringLiteral(QXPORT_CLI), copy) && QFile::setPermissions(folder_.path(), everyone)
            && QFile::setPermissions(copy, everyone))
            path_ = copy;
    }
    const QString& path() const { return path_; }

    // Run by the account with standard input from /dev/null.
    struct Outcome {
        int code = -1;
        QByteArray out, err;
    };
    Outcome Run(uid_t account, const QStringList& arguments) const
    {
        QProcess process;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setChildProcessModifier([account] {
            if (setgroups(0, nullptr) != 0 || setgid(account) != 0 || setuid(account) != 0)
                _exit(126);
        });
        process.start(path_, arguments);
        if (!process.waitForFinished(60000))
            process.kill();
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput(), process.readAllStandardError()};
    }

private:
    QTemporaryDir folder_;
    QString path_;
};

// The command line run by an account on a terminal of the test's own.
class TerminalRun {
public:
    TerminalRun(const QString& program, uid_t account, const QStringList& arguments)
    {
        std::vector<QByteArray> words{program.toLocal8Bit()};
        for (const QString& argument : arguments)
            words.push_back(argument.toUtf8());
        std::vector<char*> argv;
        for (QByteArray& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        pid_ = ::forkpty(&terminal_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            if (setgroups(0, nullptr) != 0 || setgid(account) != 0 || setuid(account) != 0)
                _exit(126);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~TerminalRun()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);  // our own child, when a check failed first
            ::waitpid(pid_, nullptr, 0);
        }
        if (terminal_ >= 0)
            ::close(terminal_);
    }

    QByteArray ReadUntil(const QByteArray& text, int timeoutMs = 30000)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!shown_.contains(text) && !deadline.hasExpired()) {
            pollfd output{terminal_, POLLIN, 0};
            char bytes[512];
            if (::poll(&output, 1, 100) != 1)
                continue;
            const ssize_t length = ::read(terminal_, bytes, sizeof bytes);
            if (length <= 0)
                break;
            shown_.append(bytes, length);
        }
        return shown_;
    }
    // Types once the terminal has stopped echoing (the agent's password prompt).
    bool TypeUnechoed(const QByteArray& line)
    {
        termios settings{};
        for (QDeadlineTimer deadline(20000); !deadline.hasExpired(); QThread::msleep(10))
            if (tcgetattr(terminal_, &settings) == 0 && (settings.c_lflag & ECHO) == 0)
                return ::write(terminal_, line.constData(), line.size()) == line.size();
        return false;
    }
    int ExitCode()
    {
        ReadUntil("\x01 never");
        int status = 0;
        if (::waitpid(pid_, &status, 0) != pid_)
            return -1;
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    int terminal_ = -1;
    pid_t pid_ = -1;
    QByteArray shown_;
};

QString OwnName() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName(); }

}  // namespace

class CliHelperTest : public QObject {
    Q_OBJECT

    AccountCli cli;

private slots:
    void initTestCase()
    {
        QVERIFY(!cli.path().isEmpty());
        toolkit::Application().Title = u"QXPort";
        InitializeTcpMenSet();
    }
    void cleanupTestCase() { FinalizeTcpMenSet(); }

    // Root's holder, seen by another account through the helper, in the
    // rows that root's own window shows.
    void anotherAccountsHolderIsListedThroughTheHelper()
    {
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        fake::FakeDialogs dialogs;
        TfrmPortKontrol window;
        window.RadioGroup1->SetItemIndex(Quenlor);
        QCOMPARE(window.ListView1->topLevelItemCount(), 1);
        QStringList windowRow;
        for (int column = 0; column < 5; ++column)
            windowRow << window.ListView1->topLevelItem(0)->text(column);
        const AccountCli::Outcome listed = cli.Run(Lister, {"list", "quenlor"});
        QCOMPARE(listed.code, 0);
        const QList<QByteArray> lines = listed.out.split('\n');
        QCOMPARE(QString::fromUtf8(lines.value(1)).split(QRegularExpression(QStringLiteral("  +"))), windowRow);
        QCOMPARE(windowRow[2], QString::number(holder->pid()));
    }

    // No terminal: nothing is asked, and the refusal names the process.
    void withoutATerminalTheRefusalIsReported()
    {
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        const AccountCli::Outcome closed = cli.Run(Asker, {"close", "quenlor", "--yes"});
        QCOMPARE(closed.code, 1);
        const QByteArray refusal = "HATA: " + QByteArray::number(holder->pid()) + " - " + OwnName().toUtf8()
            + " uygulaması sonlandırılamadı.";
        QVERIFY2(closed.err.contains(refusal), closed.err.constData());
        QVERIFY(!holder->EndedBySignal(SIGKILL, std::chrono::milliseconds(200)));
    }

    // On a terminal: polkit's text agent, started by the command line, asks
    // for the administrator's password there; the right one ends the holder.
    void onATerminalTheTextAgentAsksForThePassword()
    {
        const auto holder = RootHolder();
        QVERIFY(holder->ready());
        TerminalRun run(cli.path(), Asker, {"close", "quenlor", "--yes"});
        const QByteArray shown = run.ReadUntil("Password:");
        QVERIFY2(shown.contains("Authenticating as: qxadmin"), shown.constData());
        QVERIFY2(shown.contains("Password:"), shown.constData());
        QVERIFY(run.TypeUnechoed(AdminPassword + '\n'));
        QCOMPARE(run.ExitCode(), 0);
        QVERIFY(holder->EndedBySignal(SIGKILL));
    }
};

QTEST_MAIN(CliHelperTest)
#include "tst_cli_helper.moc"
