#pragma once
// The scan of an application's ports, as the window and the command line
// make it: one pass over the TCP ports, then one over the UDP ports, each
// port's holders in the order the lookup gives them.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// One socket on one of the ports: the port's text, "TCP" or "UDP", the
// holder's process id and its program path (empty when it could not be read).
using PortHolderVisit = std::function<void(const std::u16string& port, const std::u16string& kind,
                                           std::uint32_t processId, const std::u16string& programPath)>;

// Port numbers as the decimal texts the scan takes and the rows show.
std::vector<std::u16string> PortTexts(std::span<const std::uint16_t> ports);

void ScanPortHolders(const std::vector<std::u16string>& tcpPorts, const std::vector<std::u16string>& udpPorts,
                     const PortHolderVisit& visit);
