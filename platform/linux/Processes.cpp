#include "Processes.h"

#include "../WinApi.h"

namespace platform::linuxos {

HANDLE Processes::Open(DWORD, BOOL, DWORD)
{
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
}
BOOL Processes::Close(HANDLE)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL Processes::Terminate(HANDLE, UINT)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
BOOL Processes::QueryImageName(HANDLE, DWORD, WCHAR*, DWORD*)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}
DWORD Processes::MainModuleFileName(HANDLE, HMODULE, WCHAR*, DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}
DWORD Processes::OwnFileName(HMODULE, char*, DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
}
std::size_t Processes::OpenHandleCount() const { return 0; }

}  // namespace platform::linuxos
