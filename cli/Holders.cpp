/*
 * Scans one application's TCP and UDP ports, turns each socket the scan reports into a HolderRow,
 * and adds the service each holder's process runs for. ListHolders turns three kinds of failure
 * into SystemNotAsked, checked in this order: a thrown exception, a message from the lookup, and a
 * socket table the watch saw fail. RowsOf filters rows by process id and keeps their order.
 */
#include "Holders.h"

#include <algorithm>

#include "TableWatch.h"
#include "platform/ProcessServices.h"
#include "platform/Utf8Text.h"
#include "sys/PortScan.h"
#include "toolkit/MessageSeam.h"
#include "toolkit/SysUtils.h"

namespace {

// Asks for every row's id in one call, duplicates included. A row gets a service only where the
// returned map holds its id.
void AddServices(std::vector<HolderRow>& rows)
{
    std::vector<platform::DWORD> pids;
    for (const HolderRow& row : rows)
        pids.push_back(row.pid);
    const std::map<platform::DWORD, std::string> services = platform::ServicesOfProcesses(pids);
    for (HolderRow& row : rows)
        if (const auto found = services.find(row.pid); found != services.end())
            row.service = found->second;
}

}  // namespace

std::vector<HolderRow> ListHolders(const KnownApplication& application)
{
    // Reset before each scan, so that TableFailed below is read for this listing.
    static TableWatch watch;  // in force for the program's lifetime, over the real backend
    watch.Reset();
    std::string lookupError;  // the TCP lookup reports its failures as a message
    // Each message replaces the one before, so the last one is reported.
    const toolkit::ScopedMessageHandler messages([&](const std::string& text) { lookupError = text; });
    std::vector<HolderRow> rows;
    try {
        ScanPortHolders(PortTexts(application.TcpPorts), PortTexts(application.UdpPorts),
                        [&](const std::u16string& port, const std::u16string& kind, std::uint32_t processId,
                            const std::u16string& programPath) {
                            // The port text becomes a number cast to 16 bits, and the program path
                            // is split into file name and folder. The service stays empty until
                            // AddServices.
                            rows.push_back({static_cast<std::uint16_t>(toolkit::StrToInt(port)),
                                            platform::Utf16ToUtf8(kind), processId,
                                            platform::Utf16ToUtf8(toolkit::ExtractFileName(programPath)),
                                            platform::Utf16ToUtf8(toolkit::ExtractFilePath(programPath)),
                                            std::nullopt});
                        });
    } catch (const std::exception& error) {
        throw SystemNotAsked{toolkit::ExceptionClassName(error) + ": " + toolkit::ExceptionMessage(error)};
    }
    if (!lookupError.empty())
        throw SystemNotAsked{lookupError};
    if (watch.TableFailed())
        throw SystemNotAsked{"a socket table could not be read"};
    AddServices(rows);
    return rows;
}

std::vector<HolderRow> RowsOf(const std::vector<HolderRow>& rows, std::uint32_t pid)
{
    std::vector<HolderRow> result;
    std::ranges::copy_if(rows, std::back_inserter(result), [pid](const HolderRow& row) { return row.pid == pid; });
    return result;
}
