#include "WinApi.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "System.h"

namespace platform {

namespace {
thread_local DWORD lastError = NO_ERROR;
}

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

std::string SysErrorMessage(DWORD code)
{
    // The codes this layer produces; texts as the system words them.
    static const std::map<DWORD, std::string> texts = {
        {NO_ERROR, "The operation completed successfully"},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified"},
        {ERROR_ACCESS_DENIED, "Access is denied"},
        {ERROR_INVALID_HANDLE, "The handle is invalid"},
        {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command"},
        {ERROR_GEN_FAILURE, "A device attached to the system is not functioning"},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect"},
        {ERROR_INSUFFICIENT_BUFFER, "The data area passed to a system call is too small"},
        {ERROR_MOD_NOT_FOUND, "The specified module could not be found"},
        {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found"},
        {ERROR_PARTIAL_COPY, "Only part of a ReadProcessMemory or WriteProcessMemory request was completed"},
    };
    const auto found = texts.find(code);
    return found == texts.end() ? std::string() : found->second;
}

DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                          TCP_TABLE_CLASS tableClass, ULONG reserved)
{
    return os().GetExtendedTcpTable(table, size, order, af, tableClass, reserved);
}

DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                          UDP_TABLE_CLASS tableClass, ULONG reserved)
{
    return os().GetExtendedUdpTable(table, size, order, af, tableClass, reserved);
}

HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    return os().OpenProcess(desiredAccess, inheritHandle, processId);
}

BOOL CloseHandle(HANDLE handle) { return os().CloseHandle(handle); }

BOOL TerminateProcess(HANDLE process, UINT exitCode)
{
    return os().TerminateProcess(process, exitCode);
}

BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName, DWORD* size)
{
    return os().QueryFullProcessImageNameW(process, flags, exeName, size);
}

DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName, DWORD size)
{
    return os().GetModuleFileNameExW(process, module, fileName, size);
}

DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size)
{
    return os().GetModuleFileNameA(module, fileName, size);
}

BOOL GetVersionExA(OSVERSIONINFOA* info) { return os().GetVersionExA(info); }

HMODULE LoadLibraryA(const char* fileName) { return os().LoadLibraryA(fileName); }
HMODULE GetModuleHandleA(const char* moduleName) { return os().GetModuleHandleA(moduleName); }
FARPROC GetProcAddress(HMODULE module, const char* procName)
{
    return os().GetProcAddress(module, procName);
}
BOOL FreeLibrary(HMODULE module) { return os().FreeLibrary(module); }

DWORD GetFileAttributesA(const char* fileName)
{
    struct stat status {};
    if (fileName == nullptr || ::stat(fileName, &status) != 0) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_FILE_ATTRIBUTES;
    }
    return S_ISDIR(status.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

const char* inet_ntoa(IN_ADDR address) { return os().inet_ntoa(address); }

}  // namespace platform
