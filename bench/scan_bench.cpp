// Times one scan of the window that lists 15,000 rows: 300 sockets on the
// largest profile's ports, each inherited by 50 processes (51 programs in
// all, the parent included), answered by the scripted system. A run counts
// from the scan's start until the window has handled the layout and the paint
// the new rows cause, as long as a user sees it frozen.

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "PortProfiles.h"
#include "formPortKontrol.h"
#include "support/ScriptedSystem.h"
#include "toolkit/Forms.h"

namespace {

constexpr int Sockets = 300;
constexpr int HoldersPerSocket = 50;
constexpr int Runs = 7;

void ScriptInheritedSockets(fake::FakeSystem& system)
{
    const PortProfile& profile = *PortProfileAt(0);
    for (int pid = 1000; pid <= 1000 + HoldersPerSocket; ++pid)
        system.processes[pid].path = u"C:\\Program Files\\Zendra\\Sunucu\\zendra-" + std::u16string(1, u'a' + pid % 26)
                                   + u".exe";
    for (int socket = 0; socket < Sockets; ++socket) {
        const bool tcp = socket % (profile.UdpPorts.size() + 1) == 0;
        const QString& port = tcp ? profile.TcpPorts.first()
                                  : profile.UdpPorts[socket % (profile.UdpPorts.size() + 1) - 1];
        for (int holder = 1; holder <= HoldersPerSocket; ++holder) {
            const platform::DWORD pid = 1000 + holder;
            if (tcp)
                system.tcpRows.push_back(fake::TcpRow("0.0.0.0", port.toUShort(), pid));
            else
                system.udpRows.push_back(fake::UdpRow("0.0.0.0", port.toUShort(), pid));
        }
    }
}

double Milliseconds(const QElapsedTimer& timer) { return timer.nsecsElapsed() / 1e6; }

}  // namespace

int main(int argc, char* argv[])
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");  // no display needed; a set one (xcb under Xvfb) is kept
    QApplication app(argc, argv);
    toolkit::Application().Title = QStringLiteral("QXPort");
    fake::ScriptedSystem scripted;
    const QTemporaryDir folder;  // no application beside the program: Corvalis is scanned
    scripted.system.exeName = folder.filePath(QStringLiteral("QXPort")).toStdString();
    ScriptInheritedSockets(scripted.system);

    TfrmPortKontrol window;
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    std::vector<double> times;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        window.KullanilanPortVar();
        window.ListView1->viewport()->repaint();  // the delayed layout runs before the paint
        QCoreApplication::processEvents();
        times.push_back(Milliseconds(timer));
    }
    const int rows = window.ListView1->topLevelItemCount();
    std::sort(times.begin(), times.end());
    std::printf("scan of %d rows (%d sockets x %d holders), %d runs: median %.1f ms, best %.1f ms, worst %.1f ms\n",
                rows, Sockets, HoldersPerSocket, Runs, times[Runs / 2], times.front(), times.back());
    return rows == Sockets * HoldersPerSocket ? 0 : 1;
}
