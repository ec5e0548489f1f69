// The socket tables under load: sockets and processes that come and go while
// the tables are read, and a table of 100,000 sockets.

#include <QtTest>

#include <sys/resource.h>

#include <atomic>
#include <map>
#include <set>
#include <thread>

#include "platform/WinApi.h"
#include "platform/linux/SocketTables.h"
#include "support/SocketChildren.h"

using namespace platform;
using namespace sockettest;
using Clock = std::chrono::steady_clock;

namespace {

// A row's port field keeps the port in network order in its low 16 bits. The cast drops the upper
// bits before ntohs. For example, on a little-endian host a field of 0x901F gives 0x1F90, which is
// port 8080.
std::uint16_t HostPort(DWORD field) { return (platform::ntohs)(static_cast<std::uint16_t>(field)); }

// Ports that were free a moment ago.
std::vector<std::uint16_t> FreePorts(int count)
{
    // Every listener stays open until the function returns, so all the ports are read while they
    // are held together. The vector then closes them at once on return.
    std::vector<UniqueFd> sockets;
    std::vector<std::uint16_t> ports;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(Listener());
        ports.push_back(LocalPort(sockets.back().get()));
    }
    return ports;
}

// In the child: for a while, opens and closes a TCP listener and a UDP socket
// on the ports in turn, and now and then forks a process that holds them for
// a moment and ends.
bool Churn(const std::vector<std::uint16_t>& ports, std::chrono::milliseconds duration)
{
    // The churn stops at the first round that starts after the deadline, so the last round may run
    // a little past it.
    const auto end = Clock::now() + duration;
    for (std::size_t round = 0; Clock::now() < end; ++round) {
        // The ports are used in turn. For example, with six ports, round 7 uses ports[1].
        const std::uint16_t port = ports[round % ports.size()];
        // The TCP and UDP sockets of a round close when the round ends, so each port is held only
        // for about one iteration.
        UniqueFd tcp(::socket(AF_INET, SOCK_STREAM, 0));
        // With SO_REUSEADDR a new listener can bind a port whose previous socket still has state
        // in the kernel. A bind that fails all the same is tolerated: that round simply has no
        // listener.
        const int on = 1;
        ::setsockopt(tcp.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        const sockaddr_in where = Ipv4Address("127.0.0.1", port);
        if (::bind(tcp.get(), reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0)
            ::listen(tcp.get(), 4);
        // The result is not checked. A UDP bind that fails only leaves this round without a UDP
        // row.
        const UniqueFd udp = BoundIpv4(SOCK_DGRAM, "127.0.0.1", port);
        // Every 16th round forks a child that inherits both sockets of the round, so the port has
        // a second holder for a while. Rounds that are multiples of 32 also sleep 2 ms first, so
        // half of these children hold the sockets longer. Round 0 does both.
        if (round % 16 == 0 && ::fork() == 0) {
            if (round % 32 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ::_exit(0);
        }
        // Reaps the children that have ended, without blocking, so they do not pile up as zombies
        // during the churn.
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
    }
    // Waits for every remaining child, so no forked process still holds a churned port once Churn
    // returns.
    while (::waitpid(-1, nullptr, 0) > 0) {
    }
    return true;
}

}  // namespace

class SocketLoadTest : public QObject {
    Q_OBJECT

private slots:
    void socketsAndProcessesComingAndGoingNeverBreakALookup()
    {
        const auto ports = FreePorts(6);
        const std::set<std::uint16_t> churned(ports.begin(), ports.end());
        // The command runs Churn inside the child, so the socket rows that name this pid come from
        // the churn itself.
        Child churner([] { return true; }, [&] { return Churn(ports, std::chrono::milliseconds(2500)); });
        QVERIFY(churner.ready());
        const DWORD pid = static_cast<DWORD>(churner.pid());
        std::atomic<bool> churning = true;
        // Command blocks until the churn is over, so it runs on its own thread. When it returns,
        // churning turns false, and that ends the lookup loop below.
        std::thread run([&] {
            churner.Command();
            churning = false;
        });

        linuxos::ProcessBindings bindings;
        linuxos::SocketTables tables(bindings);
        std::vector<MIB_TCPROW_OWNER_PID> tcp;
        std::vector<MIB_UDPROW_OWNER_PID> udp;
        // rowsOfTheChurner is only reported, not checked, because it depends on timing. Rows of
        // the churner's forked children carry their own pids and are not counted.
        int lookups = 0, rowsOfTheChurner = 0;
        std::set<std::uint16_t> strayPorts;
        // Guards against a Command that never returns. The loop ends after 20 s even if churning
        // stays true.
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (churning && Clock::now() < deadline) {
            QCOMPARE(tables.Tcp(tcp), NO_ERROR);
            QCOMPARE(tables.Udp(udp), NO_ERROR);
            ++lookups;
            // A row naming the churner on a port outside the churned set would mean a wrong owner,
            // so the port is collected for the failure. Rows of any other pid add false, which is
            // 0, to the count.
            for (const auto& row : tcp)
                if (row.dwOwningPid == pid && !churned.contains(HostPort(row.dwLocalPort)))
                    strayPorts.insert(HostPort(row.dwLocalPort));
                else
                    rowsOfTheChurner += row.dwOwningPid == pid;
            for (const auto& row : udp)
                if (row.dwOwningPid == pid && !churned.contains(HostPort(row.dwLocalPort)))
                    strayPorts.insert(HostPort(row.dwLocalPort));
                else
                    rowsOfTheChurner += row.dwOwningPid == pid;
        }
        // After the join, Churn has waited for all its children and closed every socket, and the
        // final lookups rely on that.
        run.join();
        qInfo("%d lookups, %d rows named the churning process, %llu sweeps", lookups, rowsOfTheChurner,
              static_cast<unsigned long long>(tables.owners().sweeps()));
        QVERIFY(strayPorts.empty());
        // Makes sure the churn overlapped with more than a handful of lookups, so a quick churn
        // cannot pass the test trivially.
        QVERIFY(lookups > 5);

        // It has closed everything; no row may name it any more.
        QCOMPARE(tables.Tcp(tcp), NO_ERROR);
        QCOMPARE(tables.Udp(udp), NO_ERROR);
        QVERIFY(std::none_of(tcp.begin(), tcp.end(), [&](const auto& row) { return row.dwOwningPid == pid; }));
        QVERIFY(std::none_of(udp.begin(), udp.end(), [&](const auto& row) { return row.dwOwningPid == pid; }));
    }

    void aTableOfOneHundredThousandSockets()
    {
        constexpr int Children = 8;
        // Eight children of 12,500 sockets each give 100,000 UDP sockets.
        constexpr int SocketsEach = 12500;  // one address each, so their ports never collide
        std::vector<std::unique_ptr<Child>> children;
        std::vector<UniqueFd> held;  // the child's copy keeps them
        for (int i = 0; i < Children; ++i) {
            // Child i binds only on 127.0.0.(i+1), so the children never compete for the same
            // address and port.
            const std::string address = "127.0.0." + std::to_string(i + 1);
            children.push_back(std::make_unique<Child>([&] {
                // Leaves 64 descriptors above the sockets for whatever else the child has open.
                // The child returns false when the limit cannot be raised or a bind fails, and the
                // test is then skipped.
                const rlim_t limit = SocketsEach + 64;
                const rlimit raised{limit, limit};
                if (::setrlimit(RLIMIT_NOFILE, &raised) != 0)
                    return false;
                for (int n = 0; n < SocketsEach; ++n) {
                    held.push_back(BoundIpv4(SOCK_DGRAM, address.c_str()));
                    if (!held.back())
                        return false;
                }
                return true;
            }));
            if (!children.back()->ready())
                QSKIP("a child could not hold its sockets (descriptor limit or ports)");
        }

        linuxos::ProcessBindings bindings;
        linuxos::SocketTables tables(bindings);
        std::vector<MIB_UDPROW_OWNER_PID> rows;
        // Both passes run the same code on one SocketTables object; only the label in the log
        // differs. Each pass must find exactly SocketsEach rows for every child.
        for (const char* pass : {"walking /proc", "with the map"}) {
            const auto start = Clock::now();
            QCOMPARE(tables.Udp(rows), NO_ERROR);
            const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
            std::map<DWORD, int> rowsOf;
            for (const auto& row : rows)
                ++rowsOf[row.dwOwningPid];
            for (const auto& child : children)
                QCOMPARE(rowsOf[static_cast<DWORD>(child->pid())], SocketsEach);
            qInfo("%zu rows, %s: %.0f ms", rows.size(), pass, seconds * 1000);
        }
    }
};

QTEST_GUILESS_MAIN(SocketLoadTest)
#include "tst_socket_load.moc"
