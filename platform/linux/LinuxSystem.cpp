#include "LinuxSystem.h"

#include <cstring>

#include "../TableBuffer.h"
#include "../WinApi.h"

namespace platform::linuxos {

DWORD LinuxSystem::GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                       TCP_TABLE_CLASS tableClass, ULONG reserved)
{
    if (size == nullptr || af != AF_INET || tableClass != TCP_TABLE_OWNER_PID_ALL || reserved != 0)
        return ERROR_INVALID_PARAMETER;
    std::vector<MIB_TCPROW_OWNER_PID> rows;
    if (const DWORD error = tables_.Tcp(rows); error != NO_ERROR)
        return error;
    if (order != FALSE)
        SortTcpRows(rows);
    return CopyTableOut<MIB_TCPTABLE_OWNER_PID>(rows, table, size);
}

DWORD LinuxSystem::GetExtendedUdpTable(void* table, DWORD* size, BOOL /*order*/, ULONG af,
                                       UDP_TABLE_CLASS tableClass, ULONG reserved)
{
    // UDP rows always come in the kernel's order.
    if (size == nullptr || af != AF_INET || tableClass != UDP_TABLE_OWNER_PID || reserved != 0)
        return ERROR_INVALID_PARAMETER;
    std::vector<MIB_UDPROW_OWNER_PID> rows;
    if (const DWORD error = tables_.Udp(rows); error != NO_ERROR)
        return error;
    return CopyTableOut<MIB_UDPTABLE_OWNER_PID>(rows, table, size);
}

HANDLE LinuxSystem::OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    return processes_.Open(desiredAccess, inheritHandle, processId);
}

BOOL LinuxSystem::CloseHandle(HANDLE handle) { return processes_.Close(handle); }

BOOL LinuxSystem::TerminateProcess(HANDLE process, UINT exitCode)
{
    return processes_.Terminate(process, exitCode);
}

BOOL LinuxSystem::QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName,
                                             DWORD* size)
{
    return processes_.QueryImageName(process, flags, exeName, size);
}

DWORD LinuxSystem::GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName,
                                        DWORD size)
{
    return processes_.MainModuleFileName(process, module, fileName, size);
}

DWORD LinuxSystem::GetModuleFileNameA(HMODULE module, char* fileName, DWORD size)
{
    return processes_.OwnFileName(module, fileName, size);
}

BOOL LinuxSystem::GetVersionExA(OSVERSIONINFOA* info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Reported as a current system, so the services take their modern routes.
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwBuildNumber = 0;
    info->dwPlatformId = 2;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

}  // namespace platform::linuxos
