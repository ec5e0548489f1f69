/*
 * Turns port numbers into the decimal texts the scan carries, then reports every holder of those
 * ports through one callback. All TCP ports are looked up before any UDP port.
 */
#include "PortScan.h"

#include "TcpMenSet.h"
#include "toolkit/SysUtils.h"

namespace {

std::uint16_t PortNumber(const std::u16string& portText)
{
    return static_cast<std::uint16_t>(toolkit::StrToInt(portText));
}

template <class Owners, class Lookup>
void Pass(const std::vector<std::u16string>& ports, const std::u16string& kind, Lookup lookup,
          const PortHolderVisit& visit)
{
    // One list serves every port. Each lookup resets its Count first, and a port with no holders
    // or a failed lookup reports nothing.
    Owners owners;
    for (const std::u16string& port : ports) {
        if (!lookup(PortNumber(port), owners))
            continue;
        const std::int32_t count = owners.Count;
        for (std::int32_t i = 0; i < count; ++i) {
            const auto& item = owners.Items[static_cast<std::size_t>(i)];
            visit(port, kind, item.ProcessId, item.ProgramPath);
        }
    }
}

}  // namespace

std::vector<std::u16string> PortTexts(std::span<const std::uint16_t> ports)
{
    std::vector<std::u16string> texts;
    for (const std::uint16_t port : ports) {
        const std::string digits = std::to_string(port);
        // to_string gives only ASCII digits, so widening byte by byte is exact: 1024 becomes
        // u"1024".
        texts.emplace_back(digits.begin(), digits.end());
    }
    return texts;
}

void ScanPortHolders(const std::vector<std::u16string>& tcpPorts, const std::vector<std::u16string>& udpPorts,
                     const PortHolderVisit& visit)
{
    Pass<TCP_PROGRAM_LISTE_TYPE>(tcpPorts, u"TCP", &GetTcpPortOwners, visit);
    Pass<UDP_PROGRAM_LISTE_TYPE>(udpPorts, u"UDP", &GetUdpPortOwners, visit);
}
