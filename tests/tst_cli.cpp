// The command line against the real system: children of this test hold
// the applications' ports, qxport-cli lists them as the window's scan does,
// and its close ends exactly the chosen ones, asked on a real terminal.
// Every close first checks that only this test's children hold the ports.

#include <QtTest>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>

#include "formPortKontrol.h"
#include "platform/linux/ServiceUnits.h"
#include "support/FakeDialogs.h"
#include "support/SocketChildren.h"
#include "support/TerminalRun.h"
#include "sys/Applications.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

namespace {

// Indices into the window's list of applications (RadioGroup1); the command line numbers the same
// applications from 1, so index 0 here is the "1" that the list test types.
constexpr int Corvalis = 0;  // TCP 1024, UDP 1025, 16060 ...
constexpr int Quenlor = 3;   // UDP 16072 only
// Most tests hold this one UDP port; before any close they check that only their own children hold
// it, and skip otherwise.
constexpr std::uint16_t QuenlorPort = 16072;

// code stays -1 unless the command line exited normally, so a crash or a kill after the timeout
// never reads as a real exit code.
struct Outcome {
    int code = -1;
    QByteArray out, err;
};

// The command line with standard input from /dev/null: no terminal. With
// spareDescriptors, it may open only that many descriptors beyond those it
// inherits (the test runner's may be among them).
Outcome Cli(const QStringList& arguments, int spareDescriptors = -1)
{
    QProcess process;
    // With standard input from /dev/null the command line sees no terminal, so a close without
    // --yes may not ask and must end nothing.
    process.setStandardInputFile(QProcess::nullDevice());
    if (spareDescriptors >= 0)
        process.setChildProcessModifier([spareDescriptors] {
            int firstFree = 0;  // after the exec, which closes the close-on-exec ones
            // Counts up from 0 while each descriptor is open and survives the exec; for example,
            // with 0, 1 and 2 inherited and 3 marked close-on-exec, firstFree becomes 3.
            while (::fcntl(firstFree, F_GETFD) >= 0 && (::fcntl(firstFree, F_GETFD) & FD_CLOEXEC) == 0)
                ++firstFree;
            // With firstFree 3 and one spare, the soft and hard limits are both 4, so descriptor 3
            // is the only one the program can open.
            const rlim_t descriptors = static_cast<rlim_t>(firstFree + spareDescriptors);
            const rlimit limit{descriptors, descriptors};
            // If the limit cannot be set, exiting with 126 keeps the command line from running
            // without it.
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(126);
        });
    process.start(QStringLiteral(QXPORT_CLI), arguments);
    if (!process.waitForFinished(60000))
        process.kill();
    // Both outputs are read after the process has finished, so each holds everything the program
    // wrote.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// The exit code is ignored here; output that is not a JSON array yields an empty array, so the
// callers see no rows.
QJsonArray JsonRows(const QStringList& arguments)
{
    const Outcome outcome = Cli(arguments);
    return QJsonDocument::fromJson(outcome.out).array();
}

// A set, so a process that holds several sockets of the profile counts once, and comparisons
// ignore row order.
std::set<qint64> PidsOf(const QJsonArray& rows)
{
    std::set<qint64> pids;
    for (const QJsonValue& row : rows)
        pids.insert(row[QStringLiteral("pid")].toInteger());
    return pids;
}

// In the child: binds a socket of the type on the port at each address and keeps them.
std::function<bool()> Hold(int type, std::uint16_t port, std::vector<const char*> addresses)
{
    // Captures by copy, since the closure runs later in the forked child, after this call has
    // returned.
    return [=] {
        for (const char* address : addresses) {
            sockettest::UniqueFd socket = sockettest::BoundIpv4(type, address, port);
            // Only a stream socket is made to listen; on the first failed bind or listen the
            // closure returns false, and sockets bound before it stay held.
            if (!socket || (type == SOCK_STREAM && ::listen(socket.get(), 4) != 0))
                return false;
            (void)socket.release();
        }
        return true;
    };
}

std::function<bool()> HoldQuenlor(const char* address) { return Hold(SOCK_DGRAM, QuenlorPort, {address}); }

// A child that has ended but has not yet been reaped still answers here, so this tells only that
// the pid is not yet gone.
bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }  // signal 0 only asks

// The command line on a real terminal.
terminaltest::TerminalRun OnTerminal(const QStringList& arguments)
{
    return terminaltest::TerminalRun(QStringLiteral(QXPORT_CLI), arguments);
}

// A copy of this program, started from a path of any bytes, holding
// Quenlor's port until its input ends (see main).
class CopiedHolder {
public:
    // Runs the copied program with pipes on its standard input and output, then waits for its
    // "ready" line; main's QXPORT_TEST_HOLD_UDP branch does the holding.
    explicit CopiedHolder(const QByteArray& program)
    {
        int input[2], output[2];
        // If either pipe cannot be made, the object stays with no pid and not ready.
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        pid_ = ::fork();
        // In the child, dup2 clears close-on-exec on standard input and output, so only those two
        // pipe ends reach the exec'd holder.
        if (pid_ == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::setenv("QXPORT_TEST_HOLD_UDP", "16072", 1);
            ::execl(program.constData(), "holder", nullptr);
            ::_exit(127);
        }
        ::close(input[0]);
        ::close(output[1]);
        // The holder keeps its port until this write end is closed: its read loop then meets end
        // of file and returns.
        input_ = input[1];
        // Waits at most 20 seconds; ready_ is true only if the first byte read is 'r', as in
        // main's "ready", so a bind failure (exit 1, nothing written) leaves it false.
        pollfd readable{output[0], POLLIN, 0};
        char line[8] = {};
        ready_ = ::poll(&readable, 1, 20000) == 1 && ::read(output[0], line, sizeof line) > 0 && line[0] == 'r';
        ::close(output[0]);
    }
    ~CopiedHolder() { End(); }
    pid_t pid() const { return pid_; }
    bool ready() const { return ready_; }
    // Closes the input first so that the holder returns, then reaps it; both fields go back to -1,
    // so a second call (the destructor after an explicit End) does nothing.
    void End()
    {
        if (input_ >= 0)
            ::close(input_);
        input_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    bool ready_ = false;
};

// A supervisor of the test's own: keeps one holder of Quenlor's port
// running, starting a new one (a new pid) each time the last one ends.
class Supervisor {
public:
    // The supervisor runs in a new process group whose id equals its own pid; each holder inherits
    // that group, which lets a test check that a listed pid is its own.
    Supervisor()
    {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);
            // Each time a holder ends, the supervisor reaps it, waits 100 ms and forks a new one,
            // so the port comes back under a new pid.
            for (;;) {
                const pid_t holder = ::fork();
                if (holder == 0) {
                    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                    // The bind result is ignored: a holder that could not bind still pauses, but
                    // holds no port.
                    HoldQuenlor("127.0.0.1")();
                    for (;;)
                        ::pause();
                }
                ::waitpid(holder, nullptr, 0);
                ::usleep(100000);
            }
        }
    }
    ~Supervisor()
    {
        ::kill(pid_, SIGKILL);  // the supervisor; its holder follows it (PDEATHSIG)
        ::waitpid(pid_, nullptr, 0);
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

}  // namespace

class CliTest : public QObject {
    Q_OBJECT

    // The window's rows for the application, as the JSON rows' texts.
    static QList<QStringList> WindowRows(int itemIndex)
    {
        fake::FakeDialogs dialogs;
        TfrmPortKontrol window;
        window.RadioGroup1->SetItemIndex(itemIndex);
        window.BitBtn4->click();  // "Tazele", for the item that was chosen already
        QList<QStringList> rows;
        for (int i = 0; i < window.ListView1->topLevelItemCount(); ++i) {
            QStringList texts;
            // Five columns: port, type, process id, program name and folder, the same order Texts
            // builds from the JSON.
            for (int column = 0; column < 5; ++column)
                texts << window.ListView1->topLevelItem(i)->text(column);
            rows << texts;
        }
        return rows;
    }

    // Turns each JSON row into the window's five column texts; "service" has no column in the
    // window, so it is left out.
    static QList<QStringList> Texts(const QJsonArray& rows)
    {
        QList<QStringList> texts;
        for (const QJsonValue& row : rows)
            texts << QStringList{QString::number(row[QStringLiteral("port")].toInt()),
                                 row[QStringLiteral("protocol")].toString(),
                                 QString::number(row[QStringLiteral("pid")].toInteger()),
                                 row[QStringLiteral("program")].toString(), row[QStringLiteral("folder")].toString()};
        return texts;
    }

    // Whether only these processes hold Quenlor's port: only then may a close end all.
    static bool OnlyHolders(std::set<qint64> pids)
    {
        return PidsOf(JsonRows({"list", "quenlor", "--json"})) == pids;
    }

private slots:
    void initTestCase()
    {
        // InitializeTcpMenSet runs before any window is built, and cleanupTestCase pairs it with
        // FinalizeTcpMenSet after the last test.
        toolkit::Application().Title = u"QXPort";
        InitializeTcpMenSet();
    }
    void cleanupTestCase() { FinalizeTcpMenSet(); }

    void theApplicationsAreTheTablesInTheWindowsOrder()
    {
        // "list" with no application gives the applications themselves, one JSON object each, in
        // the window's order.
        const Outcome outcome = Cli({"list", "--json"});
        QCOMPARE(outcome.code, 0);
        const QJsonArray listed = QJsonDocument::fromJson(outcome.out).array();
        const auto table = KnownApplications();
        QCOMPARE(listed.size(), qsizetype(table.size()));
        for (std::size_t i = 0; i < table.size(); ++i) {
            const QJsonObject entry = listed[static_cast<qsizetype>(i)].toObject();
            // QJsonObject returns its keys sorted, so this demands exactly these four keys and no
            // others.
            QCOMPARE(entry.keys(), QStringList({"name", "number", "tcp", "udp"}));
            QCOMPARE(entry[QStringLiteral("number")].toInt(), int(i + 1));
            QCOMPARE(entry[QStringLiteral("name")].toString(), QString::fromStdU16String(std::u16string(table[i].Name)));
            // Only the UDP ports are compared against the table; for "tcp" only the key's presence
            // is checked.
            QJsonArray udp;
            for (const std::uint16_t port : table[i].UdpPorts)
                udp << port;
            QCOMPARE(entry[QStringLiteral("udp")].toArray(), udp);
        }
        // The plain table: a heading line, then one line per application with its number, name and
        // first port in columns.
        const QList<QByteArray> lines = Cli({"list"}).out.split('\n');
        QVERIFY(lines[0].startsWith("No  Uygulama"));
        QVERIFY(lines[1].startsWith("1   Corvalis  1024"));
        QVERIFY(lines[7].startsWith("7   Telmora"));
    }

    // A TCP listener, UDP sockets, and one UDP socket that this test and its
    // child share: the rows are the window's, in its order.
    void listGivesTheWindowsRows()
    {
        // The test process binds this socket itself and passes it to the sharer, so both pids hold
        // UDP 16060.
        sockettest::UniqueFd shared = sockettest::BoundIpv4(SOCK_DGRAM, "127.0.0.1", 16060);
        sockettest::Child tcp(Hold(SOCK_STREAM, 1024, {"127.0.0.1"}));
        sockettest::Child udp(Hold(SOCK_DGRAM, 1025, {"127.0.0.1", "127.0.0.2"}));
        // The sharer does nothing but keep the inherited socket open.
        sockettest::Child sharer([] { return true; }, {}, {shared.get()});
        // Any failed bind means another program already holds one of these ports, so the rows
        // could not be predicted.
        if (!shared || !tcp.ready() || !udp.ready() || !sharer.ready())
            QSKIP("Corvalis's ports are in use on this machine");
        const QList<QStringList> window = WindowRows(Corvalis);
        const QJsonArray rows = JsonRows({"list", "Corvalis", "--json"});
        // Same texts, in the same order, as the window shows after its refresh.
        QCOMPARE(Texts(rows), window);
        // The test's own pid must be listed too, as a holder of the shared socket.
        for (const pid_t pid : {tcp.pid(), udp.pid(), sharer.pid(), ::getpid()})
            QVERIFY2(PidsOf(rows).contains(pid), qPrintable(QString::number(pid)));
        for (const QJsonValue& row : rows) {
            // Six keys in sorted order; unlike the window's rows, each JSON row also carries
            // "service".
            QCOMPARE(row.toObject().keys(), QStringList({"folder", "pid", "port", "program", "protocol", "service"}));
            // Port and pid must be JSON numbers, not strings.
            QVERIFY(row[QStringLiteral("port")].isDouble() && row[QStringLiteral("pid")].isDouble());
        }
        // The name in any case, or the number.
        for (const char* name : {"corvalis", "CORVALIS", "1"})
            QCOMPARE(Texts(JsonRows({"list", name, "--json"})), window);

        // The table: the window's headings, then its rows, columns aligned.
        const Outcome table = Cli({"list", "corvalis"});
        QCOMPARE(table.code, 0);
        // SkipEmptyParts drops the empty text after the last newline, so the lines are the heading
        // plus one per row.
        const QStringList lines = QString::fromUtf8(table.out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), window.size() + 1);
        // Columns are separated by two or more blanks, so headings and values that contain a
        // single blank stay whole.
        QCOMPARE(lines[0].split(QRegularExpression(QStringLiteral("  +"))),
                 QStringList({"Port", "Tür", "Process ID", "Program Adı", "Program Klasörü"}));
        // Indices count characters, not bytes; "Tür" and "Adı" each take three, so the folder
        // column must start at the same character on every line.
        const qsizetype folderAt = lines[0].indexOf(QStringLiteral("Program Klasörü"));
        for (qsizetype i = 0; i < window.size(); ++i) {
            QCOMPARE(lines[i + 1].split(QRegularExpression(QStringLiteral("  +"))), window[i]);
            QCOMPARE(lines[i + 1].indexOf(window[i][4]), folderAt);
        }
    }

    // A holder whose folder has a blank, a control character and a byte
    // that is no UTF-8: the document stays valid JSON (the byte as U+FFFD,
    // as the window shows it), and the table shows the control character.
    void oddFolderNamesGiveValidJson()
    {
        // The folder name holds a blank, the control byte 0x01, the byte 0xFF that is no UTF-8,
        // and this test's pid, which keeps it unique to this run.
        const QByteArray folder = QDir::tempPath().toUtf8() + "/qxport cli \x01 \xff " + QByteArray::number(::getpid());
        QVERIFY(::mkdir(folder.constData(), 0700) == 0);
        const QByteArray program = folder + "/holder";
        // The holder is a copy of this test's own executable, so main's QXPORT_TEST_HOLD_UDP
        // branch runs from a path made of these bytes.
        std::filesystem::copy_file(QCoreApplication::applicationFilePath().toStdString(), program.toStdString());
        CopiedHolder holder(program);
        const Outcome json = Cli({"list", "quenlor", "--json"});
        const Outcome table = Cli({"list", "quenlor"});
        const pid_t holderPid = holder.pid();
        // The holder is ended and the folder removed before any check, because a failing QCOMPARE
        // returns from the test and would leave both behind.
        holder.End();
        ::unlink(program.constData());
        ::rmdir(folder.constData());
        if (!holder.ready())
            QSKIP("UDP 16072 is in use on this machine");
        // Decoding the whole output first proves that it is valid UTF-8, not just that the parser
        // accepts it.
        QStringDecoder utf8(QStringDecoder::Utf8);
        const QString text = utf8(json.out);
        QVERIFY(!utf8.hasError());
        QJsonParseError error;
        const QJsonArray rows = QJsonDocument::fromJson(json.out, &error).array();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QString folderText;
        for (const QJsonValue& row : rows)
            if (row[QStringLiteral("pid")].toInteger() == holderPid)
                folderText = row[QStringLiteral("folder")].toString();
        // The JSON folder keeps 0x01 as a character, shows 0xFF as U+FFFD and ends with a slash.
        QCOMPARE(folderText, QDir::tempPath() + QStringLiteral("/qxport cli \x01 \uFFFD %1/").arg(::getpid()));
        QVERIFY(json.out.contains("\\u0001"));
        // The table writes the control character as the text \x01 and the replacement character as
        // its UTF-8 bytes EF BF BD.
        QVERIFY(table.out.contains("/qxport cli \\x01 \xEF\xBF\xBD "));
        QVERIFY(!table.out.contains('\x01'));
    }

    void closeWithYesEndsExactlyTheListedHolders()
    {
        sockettest::Child first(HoldQuenlor("127.0.0.1"));
        sockettest::Child second(Hold(SOCK_DGRAM, QuenlorPort, {"127.0.0.2", "127.0.0.3"}));
        // 16073 belongs to no profile, so a close of Quenlor must leave this child alone.
        sockettest::Child bystander(Hold(SOCK_DGRAM, 16073, {"127.0.0.1"}));  // no profile's port
        if (!first.ready() || !second.ready() || !bystander.ready())
            QSKIP("UDP 16072 is in use on this machine");
        if (!OnlyHolders({first.pid(), second.pid()}))
            QSKIP("another process of this machine holds UDP 16072; it is not ours to end");
        // --yes stands in for the answer on a terminal, so the close goes ahead with standard
        // input from /dev/null.
        const Outcome outcome = Cli({"close", "quenlor", "--yes"});
        QCOMPARE(outcome.code, 0);
        // Both holders of 16072 are ended by SIGKILL, including the one that holds two addresses.
        QVERIFY(first.EndedBySignal(SIGKILL));
        QVERIFY(second.EndedBySignal(SIGKILL));
        QVERIFY(Alive(bystander.pid()));
        // After ending them, the command line lists again and reports the ports free.
        QVERIFY2(outcome.out.contains("Nothing holds the ports of Quenlor"), outcome.out.constData());
    }

    void closeWithPidsEndsOnlyThoseAndRefusesAnUnlistedOne()
    {
        sockettest::Child first(HoldQuenlor("127.0.0.1"));
        sockettest::Child second(HoldQuenlor("127.0.0.2"));
        sockettest::Child bystander(Hold(SOCK_DGRAM, 16073, {"127.0.0.1"}));
        if (!first.ready() || !second.ready() || !bystander.ready())
            QSKIP("UDP 16072 is in use on this machine");
        if (!OnlyHolders({first.pid(), second.pid()}))
            QSKIP("another process of this machine holds UDP 16072; it is not ours to end");
        const QString firstPid = QString::number(first.pid());
        // One unlisted id among listed ones: nothing at all is ended.
        Outcome outcome = Cli({"close", "quenlor", "--pid", firstPid, "--pid", QString::number(bystander.pid()), "--yes"});
        QCOMPARE(outcome.code, 2);
        QVERIFY(outcome.err.contains(QByteArray::number(bystander.pid())));
        QVERIFY(Alive(first.pid()) && Alive(second.pid()) && Alive(bystander.pid()));

        // The --pid=value form is accepted as well as --pid value.
        outcome = Cli({"close", "quenlor", "--pid=" + firstPid, "--yes"});
        QCOMPARE(outcome.code, 1);  // the second still holds the port
        QVERIFY(first.EndedBySignal(SIGKILL));
        QVERIFY(Alive(second.pid()));
        // Listing afterwards shows the second holder alone.
        QCOMPARE(PidsOf(JsonRows({"list", "quenlor", "--json"})), std::set<qint64>({second.pid()}));
        // The close also prints the holder that is left.
        QVERIFY(outcome.out.contains(QByteArray::number(second.pid())));
    }

    void withoutTerminalOrYesNothingIsEnded()
    {
        sockettest::Child holder(HoldQuenlor("127.0.0.1"));
        if (!holder.ready())
            QSKIP("UDP 16072 is in use on this machine");
        // No terminal and no --yes: exit code 2, nothing on standard output, the holder still
        // alive.
        const Outcome outcome = Cli({"close", "quenlor"});
        QCOMPARE(outcome.code, 2);
        QVERIFY(outcome.out.isEmpty());
        QVERIFY(Alive(holder.pid()));
    }

    // One descriptor to spare: the program loads its libraries one at a
    // time, but the socket table's own socket and a process's files cannot
    // both be opened. The listing says
    // so instead of showing no rows, and a close ends nothing.
    void aTableThatCannotBeReadExitsWithThree()
    {
        sockettest::Child holder(HoldQuenlor("127.0.0.1"));
        if (!holder.ready())
            QSKIP("UDP 16072 is in use on this machine");
        for (const QStringList& arguments : {QStringList{"list", "quenlor"}, QStringList{"close", "quenlor", "--yes"}}) {
            // One spare descriptor, so opening both the socket table's socket and a process's
            // files fails.
            const Outcome outcome = Cli(arguments, 1);
            // List and close both exit with code 3 and print nothing on standard output, rather
            // than an empty table.
            QCOMPARE(outcome.code, 3);
            QVERIFY2(outcome.err.contains("qxport-cli: the system could not be asked"), outcome.err.constData());
            QVERIFY(outcome.out.isEmpty());
        }
        QVERIFY(Alive(holder.pid()));
    }

    void usageErrorsAndInformation_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        // out is checked with startsWith and err with contains, so an empty expected text checks
        // only the exit code.
        QTest::newRow("help") << QStringList{"--help"} << 0 << QByteArray("Usage: qxport-cli list") << QByteArray();
        QTest::newRow("version") << QStringList{"--version"} << 0 << QByteArray("qxport-cli (QXPort) 1.0\n")
                                 << QByteArray();
        QTest::newRow("no command") << QStringList{} << 2 << QByteArray() << QByteArray("missing command");
        QTest::newRow("unknown application") << QStringList{"list", "Corvali"} << 2 << QByteArray()
                                             << QByteArray("unknown application 'Corvali'");
        // Numbers 1 to 7 name applications, so 8 is past the last one.
        QTest::newRow("number 8") << QStringList{"list", "8"} << 2 << QByteArray() << QByteArray("unknown application");
        QTest::newRow("bad option") << QStringList{"list", "--colour"} << 2 << QByteArray()
                                    << QByteArray("unrecognized option '--colour'");
        QTest::newRow("close without application") << QStringList{"close"} << 2 << QByteArray()
                                                   << QByteArray("missing application");
        // Zero is not accepted as a process id.
        QTest::newRow("pid zero") << QStringList{"close", "1", "--pid", "0"} << 2 << QByteArray()
                                  << QByteArray("invalid process id '0'");
        QTest::newRow("pid without value") << QStringList{"close", "1", "--pid"} << 2 << QByteArray()
                                           << QByteArray("requires an argument");
        QTest::newRow("wait not a number") << QStringList{"close", "1", "--wait", "soon"} << 2 << QByteArray()
                                           << QByteArray("invalid number of seconds");
        QTest::newRow("yes with list") << QStringList{"list", "1", "--yes"} << 2 << QByteArray()
                                       << QByteArray("go with 'close' only");
    }
    void usageErrorsAndInformation()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        const Outcome outcome = Cli(arguments);
        QCOMPARE(outcome.code, code);
        QVERIFY2(outcome.out.startsWith(out), outcome.out.constData());
        QVERIFY2(outcome.err.contains(err), outcome.err.constData());
        // Exit code 2 marks a usage error: nothing on standard output, and a pointer to --help on
        // standard error.
        if (code == 2)
            QVERIFY(outcome.out.isEmpty() && outcome.err.contains("Try 'qxport-cli --help'"));
    }

    // The question on a real terminal: yes ends, no and the end of the input
    // end nothing.
    void theQuestionIsAnsweredOnATerminal_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("ended");
        // "evet" and "y" mean yes, "hayır" and "n" mean no.
        QTest::newRow("evet") << QByteArray("evet\n") << true;
        QTest::newRow("y") << QByteArray("y\n") << true;
        QTest::newRow("hayır") << QByteArray("hayır\n") << false;
        // An answer that is neither yes nor no makes the program ask again, so the following "n"
        // decides.
        QTest::newRow("unclear, then n") << QByteArray("belki\nn\n") << false;
        // On a terminal, Ctrl-D at the start of a line ends the input; the program takes this as
        // no.
        QTest::newRow("end of input") << QByteArray("\x04") << false;
    }
    void theQuestionIsAnsweredOnATerminal()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, ended);
        sockettest::Child first(HoldQuenlor("127.0.0.1"));
        sockettest::Child second(HoldQuenlor("127.0.0.2"));
        if (!first.ready() || !second.ready())
            QSKIP("UDP 16072 is in use on this machine");
        if (!OnlyHolders({first.pid(), second.pid()}))
            QSKIP("another process of this machine holds UDP 16072; it is not ours to end");
        // No --yes, so the command line must ask its question on the terminal.
        auto run = OnTerminal({"close", "Quenlor"});
        const QByteArray question = "Listedeki tüm uygulamalar sonlandırılsın mı? (evet/hayır) ";
        // The second ReadUntil serves only as the failure message.
        QVERIFY2(run.ReadUntil(question).contains(question), run.ReadUntil(question).constData());
        QVERIFY(run.Type(answer));
        // Exit code 0 when the holders were ended, 1 when the close was declined.
        QCOMPARE(run.ExitCode(), ended ? 0 : 1);
        if (ended) {
            QVERIFY(first.EndedBySignal(SIGKILL));
            QVERIFY(second.EndedBySignal(SIGKILL));
        } else {
            QVERIFY(Alive(first.pid()) && Alive(second.pid()));
        }
    }

    void oneNamedProcessIsAskedForByTheSingleRowQuestion()
    {
        sockettest::Child holder(HoldQuenlor("127.0.0.1"));
        if (!holder.ready())
            QSKIP("UDP 16072 is in use on this machine");
        // With a single --pid, the question names that one process instead of the whole list.
        auto run = OnTerminal({"close", "quenlor", "--pid", QString::number(holder.pid())});
        // The holder is a fork of this test, not an exec, so its program name is this test
        // executable's file name.
        const QByteArray question = QByteArray::number(holder.pid()) + " - "
            + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + " uygulaması sonlandırılsın mı?";
        QVERIFY2(run.ReadUntil(question).contains(question), run.ReadUntil(question).constData());
        QVERIFY(run.Type("evet\n"));
        QCOMPARE(run.ExitCode(), 0);
        QVERIFY(holder.EndedBySignal(SIGKILL));
    }

    void waitReturnsOnceThePortsStayFree()
    {
        sockettest::Child holder(HoldQuenlor("127.0.0.1"));
        if (!holder.ready())
            QSKIP("UDP 16072 is in use on this machine");
        if (!OnlyHolders({holder.pid()}))
            QSKIP("another process of this machine holds UDP 16072; it is not ours to end");
        // --wait 20: the close returns 0 once the port stays free within 20 seconds.
        const Outcome outcome = Cli({"close", "quenlor", "--yes", "--wait", "20"});
        QCOMPARE(outcome.code, 0);
        QVERIFY(holder.EndedBySignal(SIGKILL));
    }

    // A supervisor starts the holder again: the new one is named, not ended,
    // and the wait ends with the port held.
    void waitNamesAHolderThatASupervisorStartedAgain()
    {
        Supervisor supervisor;
        std::set<qint64> first;
        // Lists every 50 ms for up to 10 seconds until exactly one holder, the supervisor's first,
        // holds the port.
        for (QDeadlineTimer ready(10000); first.size() != 1 && !ready.hasExpired(); QThread::msleep(50))
            first = PidsOf(JsonRows({"list", "quenlor", "--json"}));
        if (first.size() != 1)
            QSKIP("UDP 16072 is not held by the supervisor's holder alone");
        const qint64 listed = *first.begin();
        // A holder in the supervisor's process group belongs to this test; any other pid is a
        // foreign holder and must not be ended.
        if (::getpgid(static_cast<pid_t>(listed)) != supervisor.pid())
            QSKIP("another process of this machine holds UDP 16072; it is not ours to end");
        // The supervisor starts a new holder within about 100 ms, so after the 3 second wait the
        // port is held again and the exit code is 1.
        const Outcome outcome = Cli({"close", "quenlor", "--yes", "--wait", "3"});
        QCOMPARE(outcome.code, 1);
        const std::set<qint64> now = PidsOf(JsonRows({"list", "quenlor", "--json"}));
        QCOMPARE(now.size(), std::size_t(1));
        const qint64 restarted = *now.begin();
        // The holder now listed is a new process, not the one that was ended.
        QVERIFY(restarted != listed);
        QVERIFY2(outcome.err.contains(QByteArray::number(restarted) + " - "
                                      + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8()
                                      + " took port 16072/UDP again"),
                 outcome.err.constData());
        // The ended holder is not named as having taken the port again.
        QVERIFY(!outcome.err.contains(QByteArray::number(listed) + " - "));
        QVERIFY(outcome.out.contains(QByteArray::number(restarted)));
    }

    void theServiceUnitComesFromTheCgroupFile_data()
    {
        QTest::addColumn<QByteArray>("cgroup");
        QTest::addColumn<QByteArray>("unit");
        // The unit is the last path component ending in ".service".
        QTest::newRow("unified, a system service") << QByteArray("0::/system.slice/nginx.service\n")
                                                   << QByteArray("nginx.service");
        // A subgroup below a service still belongs to that service.
        QTest::newRow("a service's own subgroup") << QByteArray("0::/system.slice/foo.service/payload\n")
                                                  << QByteArray("foo.service");
        QTest::newRow("templated instance") << QByteArray("0::/system.slice/system-getty.slice/getty@tty1.service\n")
                                            << QByteArray("getty@tty1.service");
        // A session scope has no service, so the result is empty.
        QTest::newRow("session scope") << QByteArray("0::/user.slice/user-1000.slice/session-2.scope\n") << QByteArray();
        QTest::newRow("a user manager's service")
            << QByteArray("0::/user.slice/user-1000.slice/user@1000.service/app.slice/app-x.service\n")
            << QByteArray("app-x.service");
        QTest::newRow("init") << QByteArray("0::/init.scope\n") << QByteArray();
        QTest::newRow("root") << QByteArray("0::/\n") << QByteArray();
        // On a legacy hierarchy the name=systemd line is used, so b.service is chosen over the
        // pids controller's a.service.
        QTest::newRow("legacy, named hierarchy")
            << QByteArray("12:pids:/system.slice/a.service\n1:name=systemd:/system.slice/b.service\n0::/\n")
            << QByteArray("b.service");
        // ".service" alone has no name before the suffix, so it names nothing.
        QTest::newRow("only the suffix") << QByteArray("0::/system.slice/.service\n") << QByteArray();
        // An empty file gives no unit.
        QTest::newRow("empty") << QByteArray() << QByteArray();
    }
    void theServiceUnitComesFromTheCgroupFile()
    {
        QFETCH(QByteArray, cgroup);
        QFETCH(QByteArray, unit);
        const std::optional<std::string> found = platform::linuxos::ServiceUnitOfCgroup(cgroup.toStdString());
        // The data row's empty unit stands for "no unit found"; otherwise the found text must
        // equal it.
        QCOMPARE(found.has_value(), !unit.isEmpty());
        if (found)
            QCOMPARE(QByteArray::fromStdString(*found), unit);
    }

    // A real control group named as a service, under this test's own: the
    // row of a holder in it names the unit, and the table gets its column.
    void aHolderInAServicesGroupIsNamedByIt()
    {
        // systemd's hierarchy: the unified one alone, or the named one of a hybrid.
        QFile own(QStringLiteral("/proc/self/cgroup"));
        if (!own.open(QIODevice::ReadOnly))
            QSKIP("no control group file");
        QString group;
        // The first "0::/" line gives the unified path; a name=systemd line overrides it, as in a
        // hybrid layout.
        for (const QByteArray& line : own.readAll().split('\n')) {
            if (line.startsWith("0::/") && group.isEmpty())
                group = QStringLiteral("/sys/fs/cgroup") + QString::fromUtf8(line.mid(3));
            const qsizetype named = line.indexOf(":name=systemd:/");
            if (named >= 0)
                group = QStringLiteral("/sys/fs/cgroup/systemd") + QString::fromUtf8(line.mid(named + 14));
        }
        // The pid keeps the name unique to this run, and the ".service" ending lets the holder's
        // group be read as this unit.
        const QString name = QStringLiteral("qxport-cli-test-%1.service").arg(::getpid());
        group = QDir::cleanPath(group + u'/' + name);
        // Making a group below the test's own needs write access to it; without that the test is
        // skipped.
        if (!QDir().mkpath(group))
            QSKIP("this account may not make a control group");
        sockettest::Child holder(HoldQuenlor("127.0.0.1"));
        const pid_t holderPid = holder.pid();
        QFile procs(group + QStringLiteral("/cgroup.procs"));
        // Writing the pid to cgroup.procs moves the holder into the new group; flush makes the
        // write actually reach the file before the result is judged.
        const bool moved = holder.ready() && procs.open(QIODevice::WriteOnly)
            && procs.write(QByteArray::number(holder.pid())) > 0 && procs.flush();
        procs.close();
        QJsonArray rows;
        Outcome table;
        // The listings run only while the holder is inside the group.
        if (moved) {
            rows = JsonRows({"list", "quenlor", "--json"});
            table = Cli({"list", "quenlor"});
        }
        // The holder leaves before the group is removed; rmdir is retried every 20 ms for up to 5
        // seconds until the group has emptied.
        holder.Exit();
        for (QDeadlineTimer gone(5000); !QDir().rmdir(group) && !gone.hasExpired();)
            QThread::msleep(20);
        // The skip comes after the cleanup, so a failed move leaves no group behind.
        if (!moved)
            QSKIP("the holder could not be moved into a control group of the test's own");
        bool named = false;
        for (const QJsonValue& row : rows)
            named = named
                || (row[QStringLiteral("pid")].toInteger() == holderPid && row[QStringLiteral("service")] == name);
        QVERIFY2(named, QJsonDocument(rows).toJson().constData());
        const QString heading = QString::fromUtf8(table.out.split('\n').value(0));
        // A row with a service gives the table a sixth column, "Servis".
        QCOMPARE(heading.split(QRegularExpression(QStringLiteral("  +"))),
                 QStringList({"Port", "Tür", "Process ID", "Program Adı", "Program Klasörü", "Servis"}));
        QVERIFY(table.out.contains(name.toUtf8()));
    }

    // The window's columns with no service among the rows.
    void withoutServicesTheTableHasTheWindowsFiveColumns()
    {
        sockettest::Child holder(HoldQuenlor("127.0.0.1"));
        if (!holder.ready())
            QSKIP("UDP 16072 is in use on this machine");
        const QJsonArray rows = JsonRows({"list", "quenlor", "--json"});
        // A null "service" means no unit; a holder with a unit would add the sixth column that
        // this test expects to be absent.
        for (const QJsonValue& row : rows)
            if (!row[QStringLiteral("service")].isNull())
                QSKIP("a holder of this machine runs for a service");
        const QByteArray heading = Cli({"list", "quenlor"}).out.split('\n').value(0);
        // Without services the heading ends at the window's last column.
        QVERIFY2(heading.endsWith("Program Klasörü"), heading.constData());
    }
};

// Started with QXPORT_TEST_HOLD_UDP, the program holds that UDP port on
// 127.0.0.1 until its input ends: a holder that can be copied anywhere.
int main(int argc, char* argv[])
{
    // Set only by CopiedHolder, which execs a copy of this program; in that mode no Qt test runs.
    if (const char* port = std::getenv("QXPORT_TEST_HOLD_UDP")) {
        const sockettest::UniqueFd socket =
            sockettest::BoundIpv4(SOCK_DGRAM, "127.0.0.1", static_cast<std::uint16_t>(std::atoi(port)));
        // A failed bind returns before "ready" is written, so the CopiedHolder sees no 'r' and is
        // not ready.
        if (!socket)
            return 1;
        std::puts("ready");
        // Standard output is a pipe and so fully buffered; the flush sends "ready" now instead of
        // at exit.
        std::fflush(stdout);
        char byte;
        // Reads until end of file or an error, that is until the CopiedHolder closes its write
        // end.
        while (::read(STDIN_FILENO, &byte, 1) > 0) {
        }
        return 0;
    }
    // Without the variable the program runs the tests.
    QApplication application(argc, argv);
    CliTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_cli.moc"
