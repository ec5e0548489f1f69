// Times one scan of the window that lists about 15,000 rows: 300 sockets on
// the largest profile's ports, each held by many processes.
// - Over the scripted system: 300 sockets x 50 holders = 15,000 rows, the
//   window's own cost.
// - Over this machine: 300 loopback sockets that this program opens and 50
//   children of it inherit, 51 holders each (15,300 rows), the whole cost
//   with the real lookups. The children wait on a pipe and end when it closes.
// A run counts from the scan's start until the window has handled the layout
// and the paint that the new rows cause, as long as a user sees it frozen.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "PortProfiles.h"
#include "formPortKontrol.h"
#include "platform/Utf8Text.h"
#include "platform/linux/UniqueFd.h"
#include "support/ScriptedSystem.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

using platform::linuxos::UniqueFd;

namespace {

constexpr int Sockets = 300;
constexpr int Holders = 50;
constexpr int Runs = 7;

// The port of a socket of the largest profile: every eleventh is its TCP port.
struct ProfilePort {
    bool tcp;
    std::uint16_t number;
};
ProfilePort PortOfSocket(int socket)
{
    const PortProfile& profile = *PortProfileAt(0);
    const int slot = socket % static_cast<int>(profile.UdpPorts.size() + 1);
    if (slot == 0)
        return {true, static_cast<std::uint16_t>(std::stoi(platform::Utf16ToUtf8(profile.TcpPorts.front())))};
    return {false, static_cast<std::uint16_t>(std::stoi(platform::Utf16ToUtf8(profile.UdpPorts[static_cast<std::size_t>(slot - 1)])))};
}

void ScriptInheritedSockets(fake::FakeSystem& system)
{
    for (int holder = 1; holder <= Holders; ++holder)
        system.processes[1000 + holder].path =
            u"C:\\Program Files\\Zendra\\Sunucu\\zendra-" + std::u16string(1, u'a' + holder % 26) + u".exe";
    for (int socket = 0; socket < Sockets; ++socket) {
        const ProfilePort port = PortOfSocket(socket);
        for (int holder = 1; holder <= Holders; ++holder) {
            if (port.tcp)
                system.tcpRows.push_back(fake::TcpRow("0.0.0.0", port.number, 1000 + holder));
            else
                system.udpRows.push_back(fake::UdpRow("0.0.0.0", port.number, 1000 + holder));
        }
    }
}

// The sockets on this machine, held by this program and its children.
class InheritedSockets {
public:
    // Empty when a port cannot be shared here (another program holds it alone).
    static std::optional<InheritedSockets> Open()
    {
        InheritedSockets load;
        for (int socket = 0; socket < Sockets; ++socket) {
            const ProfilePort port = PortOfSocket(socket);
            UniqueFd fd(::socket(AF_INET, port.tcp ? SOCK_STREAM : SOCK_DGRAM, 0));
            const int on = 1;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port.number);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (!fd || ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0
                || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
                || (port.tcp && ::listen(fd.get(), 1) != 0))
                return std::nullopt;
            load.sockets_.push_back(std::move(fd));
        }
        int pipeEnds[2];
        if (::pipe(pipeEnds) != 0)
            return std::nullopt;
        UniqueFd wait(pipeEnds[0]);
        load.release_ = UniqueFd(pipeEnds[1]);
        for (int child = 0; child < Holders; ++child) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::close(pipeEnds[1]);
                char byte;
                while (::read(wait.get(), &byte, 1) > 0) {
                }
                ::_exit(0);
            }
            if (pid > 0)
                load.children_.push_back(pid);
        }
        return load;
    }

    InheritedSockets() = default;
    InheritedSockets(InheritedSockets&&) = default;
    ~InheritedSockets()
    {
        release_ = UniqueFd();  // the children see the pipe's end and leave
        for (const pid_t child : children_)
            ::waitpid(child, nullptr, 0);
    }

private:
    std::vector<UniqueFd> sockets_;
    UniqueFd release_;
    std::vector<pid_t> children_;
};

double Milliseconds(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

// Shows a window over the system in force and times its scans.
bool ReportScans(const char* over)
{
    TfrmPortKontrol window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        window.KullanilanPortVar();
        window.ListView1->viewport()->repaint();  // the delayed layout runs before the paint
        QCoreApplication::processEvents();
        times.push_back(Milliseconds(timer));
    }
    std::sort(times.begin(), times.end());
    std::printf("scan of %d rows over %s, %d runs: median %.1f ms, best %.1f ms, worst %.1f ms\n",
                window.ListView1->topLevelItemCount(), over, Runs, times[Runs / 2], times.front(), times.back());
    return window.ListView1->topLevelItemCount() >= Sockets * Holders;
}

}  // namespace

int main(int argc, char* argv[])
{
    // The children are forked before Qt starts any thread.
    std::optional<InheritedSockets> machineLoad = InheritedSockets::Open();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");  // no display needed; a set one (xcb under Xvfb) is kept
    QApplication app(argc, argv);
    toolkit::Application().Title = u"QXPort";
    const QTemporaryDir folder;  // no application beside the program: Corvalis is scanned
    bool complete = true;
    {
        fake::ScriptedSystem scripted;
        scripted.system.exeName = folder.filePath(QStringLiteral("QXPort")).toStdString();
        ScriptInheritedSockets(scripted.system);
        complete = ReportScans("the scripted system (300 sockets x 50 holders)");
    }
    if (!machineLoad) {
        std::printf("this machine: the profile's ports cannot be shared here; not measured\n");
        return complete ? 0 : 1;
    }
    InitializeTcpMenSet();
    complete = ReportScans("this machine (300 sockets x 51 holders)") && complete;
    FinalizeTcpMenSet();
    return complete ? 0 : 1;
}
