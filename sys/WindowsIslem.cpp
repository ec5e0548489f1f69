#include "WindowsIslem.h"

#include "platform/UniqueHandle.h"
#include "platform/WinApi.h"
#include "toolkit/SysUtils.h"

using namespace platform;

namespace {

// How long a close waits for the process to be gone. A termination the
// system accepted ends the process within milliseconds; one that has not
// ended by then will not without help (an init that drops the signal, a
// frozen process), so it counts as refused.
constexpr DWORD EndWaitMs = 2000;

}  // namespace

bool KillProcessByPid(std::int32_t processId)
{
    // The id's 32 bits go on unchanged; the system reads them as unsigned.
    const UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(processId)));
    if (!process)
        return false;
    if (TerminateProcess(process.get(), 0) == FALSE)
        throw toolkit::LastOSError();
    // The wait's own answer names what went wrong: WAIT_TIMEOUT is also the
    // error code whose text says that the wait timed out.
    switch (WaitForSingleObject(process.get(), EndWaitMs)) {
    case WAIT_OBJECT_0:
        return true;
    case WAIT_TIMEOUT:
        SetLastError(WAIT_TIMEOUT);
        [[fallthrough]];
    default:
        throw toolkit::LastOSError();
    }
}
