// The command line of an account that is not root, in a private system of
// the test's own (private-system): root's holder comes through the
// privileged helper as in the window; ending it asks the administrator's
// password through polkit's text agent on the terminal, and without a
// terminal the refusal is reported.

#include <QtTest>

#include <grp.h>

#include "formPortKontrol.h"
#include "helpers/ProbeRun.h"
#include "support/FakeDialogs.h"
#include "support/SocketChildren.h"
#include "support/TerminalRun.h"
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
        terminaltest::TerminalRun run(cli.path(), {"close", "quenlor", "--yes"}, Asker);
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
