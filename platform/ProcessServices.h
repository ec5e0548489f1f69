#pragma once
// The system services that processes run for, so that a holder which a
// service manager would start again can be named by its service: on Linux
// the systemd service unit of the process's control group, on Windows the
// services the service manager reports as running in the process. Only a
// name is handed out; nothing here acts on a process.

#include <map>
#include <span>
#include <string>

#include "WinTypes.h"

namespace platform {

// The services of those processes that run for one, as UTF-8 text (several
// services of one process are joined by ", "); the others are left out.
std::map<DWORD, std::string> ServicesOfProcesses(std::span<const DWORD> processIds);

}  // namespace platform
