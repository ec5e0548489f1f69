#include "ServedPorts.h"

#include <algorithm>

#include "sys/Applications.h"

namespace {

// Each port once, in ascending order.
void AddOnce(std::vector<std::uint16_t>& ports, std::span<const std::uint16_t> added)
{
    ports.insert(ports.end(), added.begin(), added.end());
    std::ranges::sort(ports);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
}

}  // namespace

// The union of the application table's ports.
platform::linuxos::PortSet ServedPorts()
{
    platform::linuxos::PortSet served;
    for (const KnownApplication& application : KnownApplications()) {
        AddOnce(served.tcp, application.TcpPorts);
        AddOnce(served.udp, application.UdpPorts);
    }
    return served;
}
