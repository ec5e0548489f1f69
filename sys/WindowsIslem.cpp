#include "WindowsIslem.h"

#include "platform/UniqueHandle.h"
#include "platform/WinApi.h"
#include "toolkit/SysUtils.h"

using namespace platform;

bool KillProcessByPid(std::int32_t processId)
{
    // The id's 32 bits go on unchanged; the system reads them as unsigned.
    const UniqueHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(processId)));
    if (!process)
        return false;
    if (TerminateProcess(process.get(), 0) == FALSE)
        throw toolkit::LastOSError();
    return true;
}
