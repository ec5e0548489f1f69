#include "ServiceList.h"

#include <windows.h>

#include <memory>

namespace platform::win32 {

namespace {

struct ServiceHandleCloser {
    void operator()(SC_HANDLE handle) const { ::CloseServiceHandle(handle); }
};
using ServiceHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, ServiceHandleCloser>;

}  // namespace

std::vector<RunningService> RunningServices()
{
    std::vector<RunningService> running;
    const ServiceHandle manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ENUMERATE_SERVICE));
    if (!manager)
        return running;
    // The list is asked for in parts: each call fills what fits and says how
    // much remains, the resume handle marking where the next one goes on.
    DWORD resume = 0;
    std::unique_ptr<BYTE[]> buffer;
    DWORD size = 0;
    for (;;) {
        DWORD needed = 0, returned = 0;
        const BOOL done = ::EnumServicesStatusExW(manager.get(), SC_ENUM_PROCESS_INFO, SERVICE_WIN32,
                                                  SERVICE_ACTIVE, buffer.get(), size, &needed, &returned,
                                                  &resume, nullptr);
        if (done == FALSE && ::GetLastError() != ERROR_MORE_DATA)
            return running;
        const auto* services = reinterpret_cast<const ENUM_SERVICE_STATUS_PROCESSW*>(buffer.get());
        for (DWORD i = 0; i < returned; ++i)
            if (services[i].ServiceStatusProcess.dwProcessId != 0)
                running.push_back({services[i].ServiceStatusProcess.dwProcessId,
                                   reinterpret_cast<const char16_t*>(services[i].lpServiceName)});
        if (done != FALSE)
            return running;
        if (needed <= size && returned == 0)
            return running;  // no progress: what the manager answers cannot be read
        if (needed > size) {
            size = needed;
            buffer.reset(new BYTE[size]);
        }
    }
}

}  // namespace platform::win32
