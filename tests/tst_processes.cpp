// Program paths of real processes that the test starts itself, through the
// real system layer: the full query and its buffer protocol, the old route's
// main module path, the program's own path, their refusals, and the handle
// table behind them.

#include <sys/stat.h>

#include <QtTest>

#include <filesystem>
#include <fstream>
#include <memory>

#include "helpers/ProbeRun.h"
#include "helpers/RealSystem.h"
#include "helpers/SpawnedProgram.h"
#include "platform/UniqueHandle.h"
#include "platform/WinApi.h"
#include "sys/TcpMenSet.h"
#include "toolkit/SysUtils.h"

using namespace platform;
using realsys::SpawnedProgram;

namespace {

// Blanks and non-ASCII letters in a folder name test the UTF-8 to UTF-16 conversion of program
// paths.
const char TurkishFolder[] = "Ağ Araçları ÇŞĞÜÖİ";
// Buffers are prefilled with this character, so a cell still holding it shows that a call did not
// write there.
constexpr WCHAR Untouched = u'#';

std::u16string Utf16(const QString& text) { return text.toStdU16String(); }
// For comparisons that show both texts when they differ.
QString Text(const std::u16string& text) { return QString::fromStdU16String(text); }

// Starts a program and waits for it to say it is ready.
std::unique_ptr<SpawnedProgram> StartReady(const std::string& path)
{
    // Returns null if the program could not start or gave no first line. Callers check the pointer
    // with QVERIFY before using it.
    auto program = std::make_unique<SpawnedProgram>(path);
    if (!program->started() || !program->readLine())
        return nullptr;
    return program;
}

// Whether a process of the machine is a kernel thread (it has no program file).
bool IsKernelThread(const std::filesystem::path& procEntry)
{
    // The kernel's per-process flag bit for kernel threads (PF_KTHREAD), read from the flags field
    // of the stat line.
    constexpr unsigned long KernelThreadFlag = 0x00200000;
    std::ifstream stat(procEntry / "stat");
    std::string line;
    std::getline(stat, line);
    // The program name sits in parentheses and may itself contain blanks or ')', so the last ')'
    // marks its end. Skipping two characters passes the ") " that follows it.
    const auto afterName = line.rfind(')');
    if (afterName == std::string::npos)
        return false;
    std::istringstream fields(line.substr(afterName + 2));
    std::string field;
    // Six fields are skipped so that the next one read is the flags field. A short or unreadable
    // line makes the read fail, which gives false.
    for (int i = 0; i < 6 && fields >> field; ++i) {
    }  // state, ppid, pgrp, session, tty_nr, tpgid
    unsigned long flags = 0;
    return static_cast<bool>(fields >> flags) && (flags & KernelThreadFlag) != 0;
}

// Returns the id of the first kernel thread found among the numeric /proc entries, or 0 if there
// is none or /proc cannot be listed. The error_code overload reports that instead of throwing, and
// 0 never names a /proc entry.
DWORD AnyKernelThread()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") == std::string::npos && IsKernelThread(entry.path()))
            return static_cast<DWORD>(std::stoul(name));
    }
    return 0;
}

}  // namespace

class ProcessesTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    // Built from rootPath at start-up; it must equal what the path queries return for holder_,
    // character for character.
    std::u16string holderPath_;  // the running copy in the Turkish folder
    // Started once in initTestCase and kept running for every test, which all query it.
    std::unique_ptr<SpawnedProgram> holder_;

    // A copy of the port holder at root/folder/program; empty on failure.
    std::string placeHolderCopy(const std::string& folder, const std::string& program)
    {
        namespace fs = std::filesystem;
        // The holder's copies all live under the temporary root, which cleanupTestCase removes.
        const fs::path target = fs::path(root_.path().toStdString()) / folder / program;
        std::error_code error;
        fs::create_directories(target.parent_path(), error);
        // copy_file's noexcept overload overwrites error, so only the copy's outcome decides. A
        // failed folder creation shows up as a failed copy. With default options, copying onto an
        // existing file fails too, so every caller uses a folder of its own.
        fs::copy_file(realsys::HelperPath("qxport_port_holder"), target, error);
        return error ? std::string() : target.string();
    }

    std::u16string rootPath() const { return Utf16(root_.path()); }

private slots:
    void initTestCase()
    {
        // The TcpMenSet layer is initialized before any path query of GetProcessImagePath runs.
        InitializeTcpMenSet();
        QVERIFY(root_.isValid());
        const std::string path = placeHolderCopy(std::string("shared/") + TurkishFolder, "tutucu");
        QVERIFY(!path.empty());
        holder_ = StartReady(path);
        QVERIFY(holder_);
        holderPath_ = rootPath() + u"/shared/" + Utf16(QString::fromUtf8(TurkishFolder)) + u"/tutucu";
    }

    void cleanupTestCase()
    {
        // The holder is ended before its folder is removed.
        holder_.reset();
        // Qt cannot name the folder whose name is no UTF-8, so it could not remove it.
        std::error_code error;
        std::filesystem::remove_all(root_.path().toStdString(), error);
    }

    // --- the full path ---------------------------------------------------

    void fullPathIsTheProgramFileInUtf16_data()
    {
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("expectedTail");
        // Each expected tail is the path as UTF-16 text, after the temporary root.
        QTest::newRow("blanks and Turkish letters")
            << QByteArray(TurkishFolder) << QByteArray("tutucu") << QString::fromUtf8("Ağ Araçları ÇŞĞÜÖİ/tutucu");
        // The star beyond the basic plane takes two UTF-16 units, so the reported size counts two
        // characters for it.
        QTest::newRow("beyond the basic plane: a surrogate pair")
            << QByteArray("yıldız \xF0\x9F\x8C\x9F") << QByteArray("tutucu")
            << QString::fromUtf16(u"yıldız \U0001F31F/tutucu");
        // The invalid byte must come back as U+FFFD, the replacement character, rather than end or
        // corrupt the path.
        QTest::newRow("a byte that is no UTF-8")
            << QByteArray("bozuk\xFF" "ad") << QByteArray("tutucu") << QString::fromUtf16(u"bozuk\uFFFDad/tutucu");
        // A file whose real name ends in " (deleted)" must keep that text, unlike the mark added
        // for a removed file (see removedProgramFileKeepsItsPathWithoutTheMark).
        QTest::newRow("a program really named with the deleted mark")
            << QByteArray("gercek") << QByteArray("tutucu (deleted)") << QStringLiteral("gercek/tutucu (deleted)");
    }
    void fullPathIsTheProgramFileInUtf16()
    {
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, program);
        QFETCH(QString, expectedTail);
        const auto child = StartReady(placeHolderCopy(folder.toStdString(), program.toStdString()));
        QVERIFY(child);
        const std::u16string expected = rootPath() + u"/" + Utf16(expectedTail);

        const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child->pid()));
        QVERIFY(process);
        std::u16string buffer(1024, Untouched);
        DWORD size = static_cast<DWORD>(buffer.size());
        QCOMPARE(QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size), TRUE);
        // On success, size counts the characters without the terminator, and the terminator is
        // written right after them.
        QCOMPARE(size, static_cast<DWORD>(expected.size()));
        QCOMPARE(Text(buffer.substr(0, size)), Text(expected));
        QCOMPARE(buffer[size], u'\0');

        std::u16string path;
        // GetProcessImagePath must give the same text as the direct query.
        GetProcessImagePath(static_cast<std::uint32_t>(child->pid()), path);
        QCOMPARE(Text(path), Text(expected));
    }

    void removedProgramFileKeepsItsPathWithoutTheMark()
    {
        const std::string file = placeHolderCopy("silinen", "tutucu");
        const auto child = StartReady(file);
        QVERIFY(child);
        // The file is removed while the copy still runs, yet the path comes back without any mark.
        QVERIFY(std::filesystem::remove(file));
        std::u16string path;
        GetProcessImagePath(static_cast<std::uint32_t>(child->pid()), path);
        QCOMPARE(Text(path), Text(rootPath() + u"/silinen/tutucu"));
    }

    void fullQueryBufferProtocol_data()
    {
        // Offered: percent of what path and terminator need, plus extra.
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("fits");
        QTest::newRow("room for path and terminator") << 100 << 0 << true;
        QTest::newRow("more room") << 100 << 100 << true;
        QTest::newRow("no room for the terminator") << 100 << -1 << false;
        QTest::newRow("half the room") << 50 << 0 << false;
        QTest::newRow("size zero") << 0 << 0 << false;
    }
    // For a path of 80 characters, needed is 81. The rows then offer 81, 181, 80, 40 and 0. Only
    // the first two fit.
    void fullQueryBufferProtocol()
    {
        QFETCH(int, percent);
        QFETCH(int, extra);
        QFETCH(bool, fits);
        const auto needed = static_cast<int>(holderPath_.size()) + 1;
        const auto offered = static_cast<DWORD>(needed * percent / 100 + extra);
        const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, holder_->pid()));
        QVERIFY(process);
        // At least one cell is allocated so that buffer.data() is usable even when 0 is offered.
        std::u16string buffer(std::max<std::size_t>(offered, 1), Untouched);
        DWORD size = offered;
        // Cleared first, so the code checked after a failure can only come from this call.
        SetLastError(NO_ERROR);

        const BOOL result = QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size);

        if (fits) {
            QCOMPARE(result, TRUE);
            QCOMPARE(size, static_cast<DWORD>(holderPath_.size()));
            QCOMPARE(Text(buffer.substr(0, size)), Text(holderPath_));
            QCOMPARE(buffer[size], u'\0');
        } else {
            QCOMPARE(result, FALSE);
            QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
            // A refused query leaves size as it was offered and writes no cell of the buffer.
            QCOMPARE(size, offered);
            QCOMPARE(Text(buffer), Text(std::u16string(buffer.size(), Untouched)));
        }
    }

    void pathLongerThan260IsFoundByDoublingTheBuffer()
    {
        // Six folders of a hundred two-byte letters: about 630 characters,
        // so the lookup offers 260, 520 and then 1040.
        std::string deep;
        // Each 'ğ' is one UTF-16 unit, so six levels give 600 characters plus slashes, the root
        // and the program name.
        for (int level = 0; level < 6; ++level)
            deep += (level > 0 ? "/" : "") + QString(100, QChar(u'ğ')).toStdString();
        const auto child = StartReady(placeHolderCopy(deep, "tutucu"));
        QVERIFY(child);
        const std::u16string expected = rootPath() + u"/" + Utf16(QString::fromStdString(deep)) + u"/tutucu";
        // The check fails if the temporary root makes the path too short or too long for the
        // doubling to need its third offer.
        QVERIFY(expected.size() > 520 && expected.size() < 1040);

        const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child->pid()));
        QVERIFY(process);
        // One cell more than offered, so a write beyond the 260 offered would show.
        std::u16string buffer(261, Untouched);
        DWORD size = 260;
        QCOMPARE(QueryFullProcessImageNameW(process.get(), 0, buffer.data(), &size), FALSE);
        QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        QCOMPARE(size, 260u);

        std::u16string path;
        GetProcessImagePath(static_cast<std::uint32_t>(child->pid()), path);
        QCOMPARE(Text(path), Text(expected));

        // The old route's main module path stops at 260 characters, unterminated.
        const UniqueHandle oldRoute(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, child->pid()));
        QVERIFY(oldRoute);
        buffer.assign(261, Untouched);
        // The result equals the size offered, and the text is cut at 260 with no terminator: the
        // cell after it stays Untouched.
        QCOMPARE(GetModuleFileNameExW(oldRoute.get(), nullptr, buffer.data(), 260), 260u);
        QCOMPARE(Text(buffer.substr(0, 260)), Text(expected.substr(0, 260)));
        QCOMPARE(buffer[260], Untouched);
    }

    // --- the old route's main module path ------------------------------------

    void mainModuleCopyProtocol_data()
    {
        QTest::addColumn<int>("slack");  // characters offered beyond the path
        QTest::addColumn<int>("copied");  // beyond the path
        QTest::addColumn<bool>("terminated");
        QTest::newRow("room for the terminator") << 1 << 0 << true;
        QTest::newRow("exactly the path") << 0 << 0 << false;
        QTest::newRow("five short") << -5 << -5 << false;
    }
    // For a path of L characters, slack 1 offers L+1: L are copied and a terminator follows. Slack
    // 0 offers L: L are copied with no terminator. Slack -5 offers L-5: L-5 are copied and
    // returned, unterminated.
    void mainModuleCopyProtocol()
    {
        QFETCH(int, slack);
        QFETCH(int, copied);
        QFETCH(bool, terminated);
        const auto length = static_cast<int>(holderPath_.size());
        const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, holder_->pid()));
        QVERIFY(process);
        // One cell beyond the offer, so the cell after the copied text can be read in every row.
        std::u16string buffer(static_cast<std::size_t>(length + slack + 1), Untouched);

        const DWORD result = GetModuleFileNameExW(process.get(), nullptr, buffer.data(),
                                                  static_cast<DWORD>(length + slack));

        const auto count = static_cast<std::size_t>(length + copied);
        QCOMPARE(result, static_cast<DWORD>(count));
        QCOMPARE(Text(buffer.substr(0, count)), Text(holderPath_.substr(0, count)));
        QCOMPARE(buffer[count], terminated ? u'\0' : Untouched);
    }

    // --- refusals ------------------------------------------------------------

    void queriesNeedTheirRights_data()
    {
        QTest::addColumn<DWORD>("access");
        QTest::addColumn<bool>("fullQueryAllowed");
        QTest::addColumn<bool>("mainModuleAllowed");
        QTest::newRow("termination only") << PROCESS_TERMINATE << false << false;
        QTest::newRow("limited query") << PROCESS_QUERY_LIMITED_INFORMATION << true << false;
        QTest::newRow("full query without reading memory") << PROCESS_QUERY_INFORMATION << true << false;
        QTest::newRow("full query and reading memory") << (PROCESS_QUERY_INFORMATION | PROCESS_VM_READ) << true << true;
    }
    void queriesNeedTheirRights()
    {
        QFETCH(DWORD, access);
        QFETCH(bool, fullQueryAllowed);
        QFETCH(bool, mainModuleAllowed);
        // Every right asked for lets the open succeed; only the queries differ.
        const UniqueHandle process(OpenProcess(access, FALSE, holder_->pid()));
        QVERIFY(process);
        WCHAR buffer[1024];
        DWORD size = std::size(buffer);
        QCOMPARE(QueryFullProcessImageNameW(process.get(), 0, buffer, &size), fullQueryAllowed ? TRUE : FALSE);
        if (!fullQueryAllowed)
            QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
        // The main module path needs memory reading on top of the full query right. Without
        // either, the call returns 0 with access denied.
        QCOMPARE(GetModuleFileNameExW(process.get(), nullptr, buffer, std::size(buffer)) != 0, mainModuleAllowed);
        if (!mainModuleAllowed)
            QCOMPARE(GetLastError(), ERROR_ACCESS_DENIED);
    }

    void onlyTheWin32PathFormAndTheMainModuleExist()
    {
        const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, holder_->pid()));
        QVERIFY(process);
        WCHAR buffer[1024];
        DWORD size = std::size(buffer);
        // Flag 1 (the native path form) is rejected, and the size given stays unchanged.
        QCOMPARE(QueryFullProcessImageNameW(process.get(), 1, buffer, &size), FALSE);
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        QCOMPARE(size, static_cast<DWORD>(std::size(buffer)));
        // Any module other than the main one (nullptr) is not found.
        QCOMPARE(GetModuleFileNameExW(process.get(), GetModuleHandleA("kernel32.dll"), buffer, std::size(buffer)), 0u);
        QCOMPARE(GetLastError(), ERROR_MOD_NOT_FOUND);
    }

    void endedProcessIsGone()
    {
        SpawnedProgram child(realsys::HelperPath("qxport_port_holder"));
        QVERIFY(child.started() && child.readLine());
        const UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, child.pid()));
        QVERIFY(process);
        child.closeInput();
        // The process has now ended but is not yet reaped. The handle opened before its end stays
        // open.
        QVERIFY(child.waitForEnd());

        // Not yet reaped: it can still be opened, but has no program any more.
        WCHAR buffer[1024];
        DWORD size = std::size(buffer);
        // Both the older handle and one opened after the end fail with invalid parameter, since an
        // ended process has no program path.
        QCOMPARE(QueryFullProcessImageNameW(process.get(), 0, buffer, &size), FALSE);
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        const UniqueHandle zombie(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.pid()));
        QVERIFY(zombie);
        QCOMPARE(QueryFullProcessImageNameW(zombie.get(), 0, buffer, &size), FALSE);
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);

        QVERIFY(child.reap());
        // After reaping, the main module query on the old handle fails the same way. size stays at
        // the full buffer, since every failed call left it unchanged.
        QCOMPARE(GetModuleFileNameExW(process.get(), nullptr, buffer, std::size(buffer)), 0u);
        QCOMPARE(GetLastError(), ERROR_INVALID_PARAMETER);
        QCOMPARE(size, static_cast<DWORD>(std::size(buffer)));
    }

    void kernelThreadHasNoProgramFile()
    {
        // Only read, never signalled: a thread of the kernel, not started here.
        if (geteuid() != 0)
            QSKIP("needs root: the kernel refuses others the look before it finds no program file");
        const DWORD thread = AnyKernelThread();
        if (thread == 0)
            QSKIP("no kernel thread is visible here");
        const UniqueHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, thread));
        QVERIFY(process);
        WCHAR buffer[1024];
        DWORD size = std::size(buffer);
        QCOMPARE(QueryFullProcessImageNameW(process.get(), 0, buffer, &size), FALSE);
        // The kernel thread opens but has no program file, which comes back as ERROR_GEN_FAILURE,
        // not as access denied.
        QCOMPARE(GetLastError(), ERROR_GEN_FAILURE);
    }

    void programOfAnotherAccountIsNotReadable()
    {
        if (geteuid() != 0)
            QSKIP("needs root, to start a process the account nobody may not examine");
        // The probe runs as uid 65534 and tries to query the holder started by root. Opening
        // succeeds, but the query fails with code 5 (access denied), and the probe ends with no
        // handle open.
        const realsys::ProbeReport report
            = realsys::RunProbeAsNobody({"foreign", QString::number(holder_->pid()), "0"});
        QVERIFY2(report.finished, qPrintable(report.problem));
        QCOMPARE(report.values.value("uid"), QStringLiteral("65534"));
        QCOMPARE(report.values.value("open_query"), QStringLiteral("ok"));
        QCOMPARE(report.values.value("query"), QStringLiteral("FALSE:5"));
        QCOMPARE(report.values.value("handles"), QStringLiteral("0"));
    }

    // --- handles -------------------------------------------------------------

    void handlesAreCountedAndReleased()
    {
        // Both counts are taken before opening, so the checks compare against this process's own
        // baseline.
        const std::size_t handles = realsys::OpenHandleCount();
        const std::size_t descriptors = realsys::OpenDescriptorCount();
        std::vector<HANDLE> opened;
        for (DWORD access : {PROCESS_TERMINATE, PROCESS_QUERY_LIMITED_INFORMATION, PROCESS_QUERY_INFORMATION})
            opened.push_back(OpenProcess(access, FALSE, holder_->pid()));
        QVERIFY(std::ranges::none_of(opened, [](HANDLE h) { return h == nullptr; }));
        QCOMPARE(realsys::OpenHandleCount(), handles + 3);
        // Each handle takes at least one descriptor, so only growth is checked, not an exact
        // count.
        QVERIFY(realsys::OpenDescriptorCount() > descriptors);
        for (HANDLE handle : opened)
            QCOMPARE(CloseHandle(handle), TRUE);
        QCOMPARE(realsys::OpenHandleCount(), handles);
        QCOMPARE(realsys::OpenDescriptorCount(), descriptors);
    }

    void closedAndUnknownHandlesAreInvalid()
    {
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, holder_->pid());
        QVERIFY(process != nullptr);
        // The first close succeeds and the second fails. A closed handle is refused by every call
        // below, with ERROR_INVALID_HANDLE.
        QCOMPARE(CloseHandle(process), TRUE);
        QCOMPARE(CloseHandle(process), FALSE);
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        WCHAR buffer[64];
        DWORD size = std::size(buffer);
        QCOMPARE(QueryFullProcessImageNameW(process, 0, buffer, &size), FALSE);
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QCOMPARE(TerminateProcess(process, 0), FALSE);
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        QCOMPARE(CloseHandle(nullptr), FALSE);
        QCOMPARE(GetLastError(), ERROR_INVALID_HANDLE);
        // A later handle never takes a closed one's value.
        const UniqueHandle next(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, holder_->pid()));
        // If values were reused, a stale copy of a closed handle could reach a later process by
        // accident.
        QVERIFY(next.get() != process);
    }

    // --- the program's own path ------------------------------------------------

    void ownPathIsTheRunningProgram_data()
    {
        // Offered: percent of what path and terminator need, plus extra.
        QTest::addColumn<int>("percent");
        QTest::addColumn<int>("extra");
        QTest::newRow("room for path and terminator") << 100 << 0;
        QTest::newRow("more room") << 100 << 50;
        QTest::newRow("no room for the last character") << 100 << -1;
        QTest::newRow("room for the terminator only") << 0 << 1;
    }
    // own is the program's path as UTF-8, and size is the room offered including the terminator.
    // For a path of 40 bytes: 41 gives 40 characters; 91 gives 40; 40 gives 39 cut and terminated
    // with ERROR_INSUFFICIENT_BUFFER; 0 plus 1 gives only the terminator.
    void ownPathIsTheRunningProgram()
    {
        QFETCH(int, percent);
        QFETCH(int, extra);
        const QByteArray own = QCoreApplication::applicationFilePath().toUtf8();
        const auto size = static_cast<DWORD>((own.size() + 1) * percent / 100 + extra);
        // Every row offers at least 1, so size - 1 never wraps.
        const auto expected = std::min<qsizetype>(own.size(), size - 1);
        // One byte beyond the offer, so the byte after the terminator is never part of the check.
        std::string buffer(size + 1, '#');
        SetLastError(NO_ERROR);

        QCOMPARE(GetModuleFileNameA(nullptr, buffer.data(), size), static_cast<DWORD>(expected));
        QCOMPARE(QByteArray(buffer.data(), expected), own.left(expected));
        QCOMPARE(buffer[static_cast<std::size_t>(expected)], '\0');
        // Only a cut path sets ERROR_INSUFFICIENT_BUFFER. A full copy leaves the cleared NO_ERROR
        // in place.
        QCOMPARE(GetLastError(), expected < own.size() ? ERROR_INSUFFICIENT_BUFFER : NO_ERROR);
    }

    void ownPathNeedsRoomAndTheMainModule()
    {
        char buffer[16];
        // An offer of 0 writes nothing and fails as too small. A module other than the main one is
        // not found.
        QCOMPARE(GetModuleFileNameA(nullptr, buffer, 0), 0u);
        QCOMPARE(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        QCOMPARE(GetModuleFileNameA(GetModuleHandleA("kernel32.dll"), buffer, sizeof buffer), 0u);
        QCOMPARE(GetLastError(), ERROR_MOD_NOT_FOUND);
    }
};

// The GUI-less main is enough, since these tests use no widget.
QTEST_GUILESS_MAIN(ProcessesTest)
#include "tst_processes.moc"
