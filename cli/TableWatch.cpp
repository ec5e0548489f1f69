#include "TableWatch.h"

using namespace platform;

// The run-time binding stays the base's: its entries are this layer's own
// functions, which call the backend in force, so every table call passes here.
TableWatch::TableWatch() : inner_(os()), inForce_(*this) {}

DWORD TableWatch::Noted(DWORD answer)
{
    // A size query answers ERROR_INSUFFICIENT_BUFFER; anything but that and
    // success is a table the system did not give.
    if (answer != NO_ERROR && answer != ERROR_INSUFFICIENT_BUFFER)
        failed_ = true;
    return answer;
}

DWORD TableWatch::GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af, TCP_TABLE_CLASS tableClass,
                                      ULONG reserved)
{
    return Noted(inner_.GetExtendedTcpTable(table, size, order, af, tableClass, reserved));
}

DWORD TableWatch::GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af, UDP_TABLE_CLASS tableClass,
                                      ULONG reserved)
{
    return Noted(inner_.GetExtendedUdpTable(table, size, order, af, tableClass, reserved));
}

HANDLE TableWatch::OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    return inner_.OpenProcess(desiredAccess, inheritHandle, processId);
}

BOOL TableWatch::CloseHandle(HANDLE handle) { return inner_.CloseHandle(handle); }

BOOL TableWatch::TerminateProcess(HANDLE process, UINT exitCode) { return inner_.TerminateProcess(process, exitCode); }

DWORD TableWatch::WaitForSingleObject(HANDLE process, DWORD milliseconds)
{
    return inner_.WaitForSingleObject(process, milliseconds);
}

BOOL TableWatch::QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName, DWORD* size)
{
    return inner_.QueryFullProcessImageNameW(process, flags, exeName, size);
}

DWORD TableWatch::GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName, DWORD size)
{
    return inner_.GetModuleFileNameExW(process, module, fileName, size);
}

DWORD TableWatch::GetModuleFileNameA(HMODULE module, char* fileName, DWORD size)
{
    return inner_.GetModuleFileNameA(module, fileName, size);
}

BOOL TableWatch::GetVersionExA(OSVERSIONINFOA* info) { return inner_.GetVersionExA(info); }
