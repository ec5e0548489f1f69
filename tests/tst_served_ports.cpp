// The helper answers for exactly the ports of the applications' profiles:
// every port a scan looks up, and no other.

#include <QtTest>

#include <set>

#include "PortProfiles.h"
#include "support/ProfileTexts.h"
#include "helper/ServedPorts.h"
#include "platform/linux/ProcessBindings.h"
#include "sys/Applications.h"

namespace {

std::vector<std::uint16_t> Sorted(const std::set<std::uint16_t>& ports) { return {ports.begin(), ports.end()}; }

std::vector<std::uint16_t> Sorted(std::vector<std::uint16_t> ports)
{
    std::ranges::sort(ports);
    return ports;
}

}  // namespace

class ServedPortsTest : public QObject {
    Q_OBJECT

private slots:
    void areTheProfilesPortsOnce()
    {
        std::set<std::uint16_t> tcp, udp;
        for (int index = 0; const PortProfile* profile = PortProfileAt(index); ++index) {
            for (const QString& port : fake::Texts(profile->TcpPorts))
                tcp.insert(port.toUShort());
            for (const QString& port : fake::Texts(profile->UdpPorts))
                udp.insert(port.toUShort());
        }
        const platform::linuxos::PortSet served = ServedPorts();
        QCOMPARE(Sorted(served.tcp), Sorted(tcp));
        QCOMPARE(Sorted(served.udp), Sorted(udp));
        QCOMPARE(served.tcp.size(), tcp.size());
        QCOMPARE(served.udp.size(), udp.size());
    }

    // The owner map keeps the ids of one scan apart by the scan's table calls.
    void theOwnerMapsScanBoundIsTheLargestApplications()
    {
        QCOMPARE(platform::linuxos::ProcessBindings::ScanTableCalls, 2 * LargestPortCount());
    }
};

QTEST_GUILESS_MAIN(ServedPortsTest)
#include "tst_served_ports.moc"
