#pragma once
// The service manager's running services with the process of each, in plain
// C++ types (ServiceList.cpp includes windows.h, as Calls.cpp does).

#include <string>
#include <vector>

namespace platform::win32 {

struct RunningService {
    unsigned long processId;
    std::u16string name;  // the service's key name, as `sc stop` takes it
};

// Empty when the service manager cannot be asked.
std::vector<RunningService> RunningServices();

}  // namespace platform::win32
