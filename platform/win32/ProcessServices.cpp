/*
 * Maps each given process id that hosts running services to those services' key names, joined by
 * commas in the service manager's order. An id that hosts none gets no entry.
 */
#include "../ProcessServices.h"

#include <algorithm>

#include "../Utf8Text.h"
#include "ServiceList.h"

namespace platform {

std::map<DWORD, std::string> ServicesOfProcesses(std::span<const DWORD> processIds)
{
    std::map<DWORD, std::string> services;
    for (const win32::RunningService& service : win32::RunningServices()) {
        const DWORD pid = static_cast<DWORD>(service.processId);
        if (std::ranges::find(processIds, pid) == processIds.end())
            continue;
        std::string& names = services[pid];
        names += (names.empty() ? "" : ", ") + Utf16ToUtf8(service.name);
    }
    return services;
}

}  // namespace platform
