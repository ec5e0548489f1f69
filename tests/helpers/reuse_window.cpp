// The window and KillProcessByPid when a listed process ends and its id goes
// to a new process. Runs only as the first process of a pid namespace of its
// own (with a network of its own, so that the profile's port is free), where
// /proc/sys/kernel/ns_last_pid hands the ended id to the next process and no
// id can reach a process of the machine. Reports key=value lines.
//
//   reuse_window selected|all|kill before|during
//
// Children P and R hold one socket on Brisvand's UDP port and are listed; then
// P ends and the unrelated program Q (cat) gets its id: before the close
// command (or the direct KillProcessByPid), or while the command's question
// is open.

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QTreeWidgetItem>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "formPortKontrol.h"
#include "helpers/SpawnedProgram.h"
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

// P ends and is reaped; the next process of this namespace, Q, gets its id.
class Reuse {
public:
    explicit Reuse(sockettest::Child& holder) : holder_(holder), id_(holder.pid()) {}

    void operator()()
    {
        holder_.Exit();
        std::ofstream last("/proc/sys/kernel/ns_last_pid");
        last << id_ - 1 << std::flush;
        written_ = last.good();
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
    const std::string command = argc == 3 ? argv[1] : "";
    const std::string moment = argc == 3 ? argv[2] : "";
    if ((command != "selected" && command != "all" && command != "kill") || (moment != "before" && moment != "during")) {
        std::cerr << "usage: reuse_window selected|all|kill before|during\n";
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    toolkit::Application().Title = QStringLiteral("QXPort");
    InitializeTcpMenSet();
    const int result = Run(command, moment);
    FinalizeTcpMenSet();
    return result;
}
