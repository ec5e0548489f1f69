// The window and KillProcessByPid when a listed process ends and its id goes
// to a new process. Runs only as the first process of a pid namespace of its
// own (with a network of its own, so that the profile's port is free), where
// /proc/sys/kernel/ns_last_pid hands the ended id to the next process and no
// id can reach a process of the machine. Reports key=value lines.
//
//   reuse_window selected|all|kill before|during
//   reuse_window within-scan
//
// Children P and R hold one socket on Brisvand's UDP port and are listed; then
// P ends and the unrelated program Q (cat) gets its id: before the close
// command (or the direct KillProcessByPid), or while the command's question
// is open.
//
// within-scan: child X holds Pimsel's first UDP port; between the first and
// the second lookup of one scan X ends and its id goes to Y, which holds the
// second port. The row of X is closed first, then, once listed anew, Y's.

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <utility>

#include <QApplication>
#include <QTreeWidgetItem>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "formPortKontrol.h"
#include "helpers/SpawnedProgram.h"
#include "platform/System.h"
#include "support/FakeDialogs.h"
#include "support/SocketChildren.h"
#include "sys/TcpMenSet.h"
#include "sys/WindowsIslem.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

namespace {

constexpr int Brisvand = 5;  // its one port: UDP 1034
constexpr std::uint16_t BrisvandPort = 1034;
const std::string Unrelated = "/bin/cat";  // lives until its input closes
const QString UnrelatedName = QStringLiteral("cat");

void Report(const std::string& key, const std::string& value) { std::cout << key << '=' << value << '\n'; }

std::string YesNo(bool value) { return value ? "yes" : "no"; }

std::string KillOutcome(pid_t processId)
{
    try {
        return KillProcessByPid(processId) ? "true" : "false";
    } catch (const toolkit::EOSError& error) {
        return "EOSError:" + std::to_string(error.ErrorCode);
    }
}

std::string PathOutcome(pid_t processId)
{
    try {
        std::u16string path;
        GetProcessImagePath(processId, path);
        return QString::fromStdU16String(path).toStdString();
    } catch (const toolkit::EOSError& error) {
        return "EOSError:" + std::to_string(error.ErrorCode);
    }
}

// The window's rows with this process id.
int RowsOf(const TfrmPortKontrol& window, pid_t pid)
{
    int rows = 0;
    for (int i = 0; i < window.ListView1->topLevelItemCount(); ++i)
        rows += window.ListView1->topLevelItem(i)->text(2) == QString::number(pid);
    return rows;
}

// Whether a row of the window names this program file.
bool RowNames(const TfrmPortKontrol& window, const QString& fileName)
{
    for (int i = 0; i < window.ListView1->topLevelItemCount(); ++i)
        if (window.ListView1->topLevelItem(i)->text(3) == fileName)
            return true;
    return false;
}

// The next process of this namespace gets this id.
bool GiveNextIdTo(pid_t id)
{
    std::ofstream last("/proc/sys/kernel/ns_last_pid");
    last << id - 1 << std::flush;
    return last.good();
}

// P ends and is reaped; the next process of this namespace, Q, gets its id.
class Reuse {
public:
    explicit Reuse(sockettest::Child& holder) : holder_(holder), id_(holder.pid()) {}

    void operator()()
    {
        holder_.Exit();
        written_ = GiveNextIdTo(id_);
        unrelated_ = std::make_unique<realsys::SpawnedProgram>(Unrelated);
    }

    void ReportOutcome() const
    {
        Report("ns_last_pid", written_ ? "ok" : "refused");
        Report("reused", YesNo(unrelated_ && unrelated_->started() && unrelated_->pid() == id_));
        Report("q_running", YesNo(unrelated_ && !unrelated_->waitForEnd(300)));
    }

private:
    sockettest::Child& holder_;
    const pid_t id_;
    bool written_ = false;
    std::unique_ptr<realsys::SpawnedProgram> unrelated_;
};

// The real system, with one change made just before the second UDP lookup.
class ChangeBeforeSecondLookup final : public platform::System {
public:
    explicit ChangeBeforeSecondLookup(std::function<void()> change) : change_(std::move(change)) {}

    platform::DWORD GetExtendedUdpTable(void* table, platform::DWORD* size, platform::BOOL order, platform::ULONG af,
                                        platform::UDP_TABLE_CLASS tableClass, platform::ULONG reserved) override
    {
        if (table == nullptr && ++sizeQueries_ == 2)
            change_();
        return real_.GetExtendedUdpTable(table, size, order, af, tableClass, reserved);
    }
    platform::DWORD GetExtendedTcpTable(void* table, platform::DWORD* size, platform::BOOL order, platform::ULONG af,
                                        platform::TCP_TABLE_CLASS tableClass, platform::ULONG reserved) override
    {
        return real_.GetExtendedTcpTable(table, size, order, af, tableClass, reserved);
    }
    platform::HANDLE OpenProcess(platform::DWORD access, platform::BOOL inherit, platform::DWORD id) override
    {
        return real_.OpenProcess(access, inherit, id);
    }
    platform::BOOL CloseHandle(platform::HANDLE handle) override { return real_.CloseHandle(handle); }
    platform::BOOL TerminateProcess(platform::HANDLE process, platform::UINT code) override
    {
        return real_.TerminateProcess(process, code);
    }
    platform::DWORD WaitForSingleObject(platform::HANDLE process, platform::DWORD milliseconds) override
    {
        return real_.WaitForSingleObject(process, milliseconds);
    }
    platform::BOOL QueryFullProcessImageNameW(platform::HANDLE process, platform::DWORD flags, platform::WCHAR* name,
                                              platform::DWORD* size) override
    {
        return real_.QueryFullProcessImageNameW(process, flags, name, size);
    }
    platform::DWORD GetModuleFileNameExW(platform::HANDLE process, platform::HMODULE module, platform::WCHAR* name,
                                         platform::DWORD size) override
    {
        return real_.GetModuleFileNameExW(process, module, name, size);
    }
    platform::DWORD GetModuleFileNameA(platform::HMODULE module, char* name, platform::DWORD size) override
    {
        return real_.GetModuleFileNameA(module, name, size);
    }
    platform::BOOL GetVersionExA(platform::OSVERSIONINFOA* info) override { return real_.GetVersionExA(info); }

private:
    platform::System& real_ = platform::RealSystem();
    std::function<void()> change_;
    int sizeQueries_ = 0;
};

// Selects the row of this port and id, and asks to close it.
void CloseRow(TfrmPortKontrol& window, std::uint16_t port, pid_t id)
{
    window.ListView1->clearSelection();
    for (int i = 0; i < window.ListView1->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = window.ListView1->topLevelItem(i);
        row->setSelected(row->text(0) == QString::number(port) && row->text(2) == QString::number(id));
    }
    window.BitBtn1->click();
}

int RowsOf(const TfrmPortKontrol& window, std::uint16_t port, pid_t id)
{
    int rows = 0;
    for (int i = 0; i < window.ListView1->topLevelItemCount(); ++i)
        rows += window.ListView1->topLevelItem(i)->text(0) == QString::number(port)
            && window.ListView1->topLevelItem(i)->text(2) == QString::number(id);
    return rows;
}

int RunWithinScan()
{
    constexpr int Pimsel = 1;  // UDP 16072, 40410, 40411, 40412, looked up in that order
    constexpr std::uint16_t FirstPort = 16072;
    constexpr std::uint16_t SecondPort = 40410;
    const auto holding = [](std::uint16_t port) {
        return [port] { return sockettest::BoundIpv4(SOCK_DGRAM, "0.0.0.0", port).release() >= 0; };
    };
    fake::FakeDialogs dialogs;
    auto first = std::make_unique<sockettest::Child>(holding(FirstPort));
    if (!first->ready())
        return 1;
    const pid_t id = first->pid();
    std::unique_ptr<sockettest::Child> second;
    bool written = false;
    ChangeBeforeSecondLookup system([&] {
        first->Exit();
        written = GiveNextIdTo(id);
        second = std::make_unique<sockettest::Child>(holding(SecondPort));
    });
    const platform::ScopedSystem inForce(system);
    TfrmPortKontrol window;
    window.RadioGroup1->SetItemIndex(Pimsel);  // scans
    Report("ns_last_pid", written ? "ok" : "refused");
    Report("reused", YesNo(second && second->ready() && second->pid() == id));
    Report("first_rows", std::to_string(RowsOf(window, FirstPort, id)));
    Report("second_rows", std::to_string(RowsOf(window, SecondPort, id)));
    CloseRow(window, FirstPort, id);
    Report("second_running_after_first_close", YesNo(second && !second->EndedBySignal(SIGKILL, std::chrono::milliseconds(300))));
    Report("rows_after_first_close", std::to_string(RowsOf(window, id)));
    Report("second_rows_after_first_close", std::to_string(RowsOf(window, SecondPort, id)));
    CloseRow(window, SecondPort, id);
    Report("second_ended_by_second_close", YesNo(second && second->EndedBySignal(SIGKILL)));
    int questions = 0;
    for (const fake::Dialog& dialog : dialogs.shown)
        questions += dialog.kind == "question";
    Report("questions", std::to_string(questions));
    Report("messages", std::to_string(dialogs.shown.size() - questions));
    return 0;
}

int Run(const std::string& command, const std::string& moment)
{
    fake::FakeDialogs dialogs;
    // P and a second child R hold one socket on the port; R outlives P.
    sockettest::UniqueFd shared = sockettest::BoundIpv4(SOCK_DGRAM, "0.0.0.0", BrisvandPort);
    sockettest::Child holder([] { return true; }, {}, {shared.get()});
    sockettest::Child sharer([] { return true; }, {}, {shared.get()});
    shared = sockettest::UniqueFd();
    if (!holder.ready() || !sharer.ready())
        return 1;
    const pid_t id = holder.pid();
    Reuse reuse(holder);
    TfrmPortKontrol window;
    window.RadioGroup1->SetItemIndex(Brisvand);  // scans
    Report("listed", std::to_string(RowsOf(window, id)));
    Report("sharer", std::to_string(sharer.pid()));

    if (command == "kill") {
        reuse();
        Report("path_after", PathOutcome(id));
        Report("kill", KillOutcome(id));
        UDP_PROGRAM_LISTE_TYPE owners;
        std::string ids;
        bool unrelatedShown = false;
        for (std::int32_t i = 0; GetUdpPortOwners(BrisvandPort, owners) && i < owners.Count; ++i) {
            ids += (i > 0 ? "," : "") + std::to_string(owners.Items[i].ProcessId);
            unrelatedShown |= QString::fromStdU16String(owners.Items[i].ProgramPath).endsWith(u'/' + UnrelatedName);
        }
        Report("owners_after", ids);
        Report("q_path_shown", YesNo(unrelatedShown));
    } else {
        if (moment == "before")
            reuse();
        else
            dialogs.decide = [&] {
                reuse();
                return toolkit::mrOk;
            };
        if (command == "selected") {
            for (int i = 0; i < window.ListView1->topLevelItemCount(); ++i)
                if (window.ListView1->topLevelItem(i)->text(2) == QString::number(id))
                    window.ListView1->topLevelItem(i)->setSelected(true);
            window.BitBtn1->click();
        } else {
            window.BitBtn2->click();
        }
        int questions = 0;
        for (const fake::Dialog& dialog : dialogs.shown)
            questions += dialog.kind == "question";
        Report("questions", std::to_string(questions));
        Report("messages", std::to_string(dialogs.shown.size() - questions));
        Report("id_rows_after", std::to_string(RowsOf(window, id)));  // listed again: P is gone
        Report("q_path_shown", YesNo(RowNames(window, UnrelatedName)));
    }
    reuse.ReportOutcome();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (::getpid() != 1) {
        std::cerr << "reuse_window runs only as the first process of a pid namespace of its own\n";
        return 3;
    }
    const std::string command = argc >= 2 ? argv[1] : "";
    const std::string moment = argc == 3 ? argv[2] : "";
    const bool withinScan = argc == 2 && command == "within-scan";
    if (!withinScan
        && ((command != "selected" && command != "all" && command != "kill") || (moment != "before" && moment != "during"))) {
        std::cerr << "usage: reuse_window selected|all|kill before|during | within-scan\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    toolkit::Application().Title = u"QXPort";
    InitializeTcpMenSet();
    const int result = withinScan ? RunWithinScan() : Run(command, moment);
    FinalizeTcpMenSet();
    return result;
}
