/*
 * Forwards each call declared in Calls.h to the Windows function of the same name. Arguments pass
 * through unchanged, except that char16_t buffers are reinterpreted as wchar_t, table classes
 * become the system's enums, and entry points take the layer's function pointer type. Results, the
 * last error included, are the system's own.
 */
#include "Calls.h"

#include <winsock2.h>  // before windows.h, which would bring the old socket header
#include <windows.h>
#include <iphlpapi.h>
#include <psapi.h>

#include <cstddef>

namespace platform::win32 {

// What Win32System.cpp checks of the layer's records, here of the system's.
static_assert(sizeof(wchar_t) == sizeof(char16_t));
// These are the same sizes Win32System.cpp demands of the layer's records, so a table or version
// record that the system fills reads correctly through the layer's definitions.
static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(MIB_TCPROW_OWNER_PID) == 24 && sizeof(MIB_UDPROW_OWNER_PID) == 12);
static_assert(sizeof(MIB_TCP6ROW_OWNER_PID) == 56 && sizeof(MIB_UDP6ROW_OWNER_PID) == 28);
static_assert(offsetof(MIB_TCP6ROW_OWNER_PID, dwOwningPid) == 52 && offsetof(MIB_UDP6ROW_OWNER_PID, dwOwningPid) == 24);
// Constants that pass unchanged between the layer and the system must carry the same values on
// both sides.
static_assert(AF_INET6 == 23 && SYNCHRONIZE == 0x00100000);

namespace {
// This cast is sound only because of the size check above: both types are UTF-16 code units.
wchar_t* Wide(char16_t* text) { return reinterpret_cast<wchar_t*>(text); }
const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
}  // namespace

Dword CallGetExtendedTcpTable(void* table, Dword* size, int order, unsigned long af, unsigned long tableClass,
                              unsigned long reserved)
{
    // The layer's number is passed straight through as the system's table class, so it must
    // already be one of the system's values.
    return ::GetExtendedTcpTable(table, size, order, af, static_cast<TCP_TABLE_CLASS>(tableClass), reserved);
}

Dword CallGetExtendedUdpTable(void* table, Dword* size, int order, unsigned long af, unsigned long tableClass,
                              unsigned long reserved)
{
    return ::GetExtendedUdpTable(table, size, order, af, static_cast<UDP_TABLE_CLASS>(tableClass), reserved);
}

Handle CallOpenProcess(Dword desiredAccess, int inheritHandle, Dword processId)
{
    return ::OpenProcess(desiredAccess, inheritHandle, processId);
}

int CallCloseHandle(Handle handle) { return ::CloseHandle(handle); }

int CallTerminateProcess(Handle process, unsigned exitCode) { return ::TerminateProcess(process, exitCode); }

// A zero timeout only polls. The handle is signaled once the process has ended; a timeout and a
// failed wait both give false.
bool CallProcessHasEnded(Handle process) { return ::WaitForSingleObject(process, 0) == WAIT_OBJECT_0; }
Dword CallWaitForSingleObject(Handle process, Dword milliseconds) { return ::WaitForSingleObject(process, milliseconds); }

int CallQueryFullProcessImageNameW(Handle process, Dword flags, char16_t* exeName, Dword* size)
{
    return ::QueryFullProcessImageNameW(process, flags, Wide(exeName), size);
}

Dword CallGetModuleFileNameExW(Handle process, Module module, char16_t* fileName, Dword size)
{
    return ::GetModuleFileNameExW(process, module, Wide(fileName), size);
}

Dword CallGetModuleFileNameA(Module module, char* fileName, Dword size)
{
    return ::GetModuleFileNameA(module, fileName, size);
}

Dword CallGetModuleFileNameW(Module module, char16_t* fileName, Dword size)
{
    return ::GetModuleFileNameW(module, Wide(fileName), size);
}

int CallGetVersionExA(void* info) { return ::GetVersionExA(static_cast<OSVERSIONINFOA*>(info)); }

Module CallLoadLibraryA(const char* fileName) { return ::LoadLibraryA(fileName); }
Proc CallGetProcAddress(Module module, const char* procName)
{
    // This only converts between function pointer types. The entry must be cast again to its real
    // signature before it is called.
    return reinterpret_cast<Proc>(::GetProcAddress(module, procName));
}
int CallFreeLibrary(Module module) { return ::FreeLibrary(module); }

Dword CallGetLastError() { return ::GetLastError(); }
void CallSetLastError(Dword code) { ::SetLastError(code); }

std::u16string CallFormatMessageW(Dword code)
{
    wchar_t text[256];
    // Language 0 lets the system choose. On failure FormatMessageW returns 0 and the result is
    // empty; the length it returns excludes the terminator.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                          0, text, 256, nullptr);
    return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

Dword CallGetFileAttributesW(const char16_t* fileName) { return ::GetFileAttributesW(Wide(fileName)); }

}  // namespace platform::win32
