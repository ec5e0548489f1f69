#pragma once
// The table of operations behind the Windows-shaped API (WinApi.h). One backend
// is in force at a time: the real one for the system the program was built for
// (platform/linux/ or platform/win32/, chosen by the build), or a scripted fake
// that a test installs with ScopedSystem.

#include <map>
#include <string>
#include <string_view>

#include "WinTypes.h"

namespace platform {

class System {
public:
    virtual ~System() = default;

    // Socket tables with owning processes: the two-call size protocol.
    virtual DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                      TCP_TABLE_CLASS tableClass, ULONG reserved) = 0;
    virtual DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                                      UDP_TABLE_CLASS tableClass, ULONG reserved) = 0;

    // Processes. A failing call returns null/0/FALSE and sets the last error.
    virtual HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual BOOL TerminateProcess(HANDLE process, UINT exitCode) = 0;
    // Waits until the process of a handle with SYNCHRONIZE access has ended:
    // WAIT_OBJECT_0, WAIT_TIMEOUT after the milliseconds, or WAIT_FAILED.
    virtual DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds) = 0;
    virtual BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName,
                                            DWORD* size) = 0;
    virtual DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName,
                                       DWORD size) = 0;

    // The running program's own file (module null) as an 8-bit path.
    virtual DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) = 0;
    virtual BOOL GetVersionExA(OSVERSIONINFOA* info) = 0;

    // Dotted-decimal text of an address; the text lives until the next call.
    virtual const char* inet_ntoa(IN_ADDR address);

    // Run-time binding. The modules and their entries are a fixed table of
    // this layer's own functions, which pass to the backend in force; a
    // backend hides a module or an entry that its system lacks.
    virtual HMODULE LoadLibraryA(const char* fileName);
    virtual HMODULE GetModuleHandleA(const char* moduleName);
    virtual FARPROC GetProcAddress(HMODULE module, const char* procName);
    virtual BOOL FreeLibrary(HMODULE module);
    int ModuleReferences(std::string_view moduleName) const;

protected:
    virtual bool ModulePresent(std::string_view moduleName) const;
    virtual bool EntryPresent(std::string_view moduleName, std::string_view procName) const;

private:
    std::map<std::string, int, std::less<>> references_;
    char ntoaText_[16] = {};
};

// The backend in force.
System& os();

// The real backend, defined in the folder of the system the program is built for.
System& RealSystem();

// Puts a backend in force for the lifetime of this object.
class ScopedSystem {
public:
    explicit ScopedSystem(System& backend);
    ~ScopedSystem();
    ScopedSystem(const ScopedSystem&) = delete;
    ScopedSystem& operator=(const ScopedSystem&) = delete;

private:
    System* previous_;
};

}  // namespace platform
