#pragma once
// A scripted stand-in for the operating system: socket tables, processes,
// modules and version as a test sets them, with a record of the calls made.
// It never touches a real process.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/System.h"

namespace fake {

using namespace platform;

struct FakeProcess {
    std::u16string path;
    DWORD openError = NO_ERROR;       // nonzero: OpenProcess refuses with it
    DWORD queryError = NO_ERROR;      // nonzero: the path queries refuse with it
    DWORD terminateError = NO_ERROR;  // nonzero: TerminateProcess refuses with it
    bool outlivesTermination = false; // an accepted termination never ends it (a frozen process)
    bool ended = false;               // set by an accepted termination that ends it
};

struct TableCall {
    bool withBuffer;
    DWORD size;
    BOOL order;
    ULONG af;
    ULONG tableClass;
};

class FakeSystem final : public System {
public:
    // Script.
    std::vector<MIB_TCPROW_OWNER_PID> tcpRows;
    std::vector<MIB_UDPROW_OWNER_PID> udpRows;
    std::vector<MIB_TCP6ROW_OWNER_PID> tcp6Rows;  // in the order given, sorted or not
    std::vector<MIB_UDP6ROW_OWNER_PID> udp6Rows;
    // Replace the protocol's own answers, for the tables of both families.
    std::optional<DWORD> tcpSizeAnswer, tcpTableAnswer;
    std::optional<DWORD> udpSizeAnswer, udpTableAnswer;
    // Runs at a call with a buffer, before the call reads the table.
    std::function<void()> onTcpTableCall, onUdpTableCall;
    std::function<void(DWORD pid)> onTerminate;             // runs after an accepted termination
    std::map<DWORD, FakeProcess> processes;
    DWORD majorVersion = 10;
    std::set<std::string, std::less<>> missingModules;
    std::set<std::string, std::less<>> missingEntries;  // "module!entry"
    int inetNtoaThrowsAtCall = -1;                       // 1-based; -1: never
    std::string exeName = "/opt/qxport/QXPort";

    // Record.
    std::vector<TableCall> tcpCalls, udpCalls;
    std::vector<std::pair<DWORD, DWORD>> opened;  // (pid, access)
    std::vector<DWORD> terminated;
    std::vector<std::pair<DWORD, DWORD>> waits;  // (pid, milliseconds)
    std::vector<DWORD> querySizes;  // sizes offered to QueryFullProcessImageNameW
    int inetNtoaCalls = 0;
    // Every lookup starts with one size query of its IPv4 table.
    int tcpLookups() const { return sizeQueries(tcpCalls); }
    int udpLookups() const { return sizeQueries(udpCalls); }
    int openHandles() const { return static_cast<int>(handles_.size()); }

    DWORD GetExtendedTcpTable(void* table, DWORD* size, BOOL order, ULONG af,
                              TCP_TABLE_CLASS tableClass, ULONG reserved) override;
    DWORD GetExtendedUdpTable(void* table, DWORD* size, BOOL order, ULONG af,
                              UDP_TABLE_CLASS tableClass, ULONG reserved) override;
    HANDLE OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId) override;
    BOOL CloseHandle(HANDLE handle) override;
    BOOL TerminateProcess(HANDLE process, UINT exitCode) override;
    DWORD WaitForSingleObject(HANDLE process, DWORD milliseconds) override;
    BOOL QueryFullProcessImageNameW(HANDLE process, DWORD flags, WCHAR* exeName,
                                    DWORD* size) override;
    DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, WCHAR* fileName,
                               DWORD size) override;
    DWORD GetModuleFileNameA(HMODULE module, char* fileName, DWORD size) override;
    BOOL GetVersionExA(OSVERSIONINFOA* info) override;
    const char* inet_ntoa(IN_ADDR address) override;

protected:
    bool ModulePresent(std::string_view moduleName) const override;
    bool EntryPresent(std::string_view moduleName, std::string_view procName) const override;

private:
    static int sizeQueries(const std::vector<TableCall>& calls);
    const FakeProcess* processOf(HANDLE handle) const;
    std::map<HANDLE, DWORD> handles_;  // handle -> pid
    std::uintptr_t nextHandle_ = 0x100;
};

// Rows in network byte order, as the tables hold them.
MIB_TCPROW_OWNER_PID TcpRow(const char* localAddress, std::uint16_t localPort, DWORD pid,
                            DWORD state = MIB_TCP_STATE_LISTEN, const char* remoteAddress = "0.0.0.0",
                            std::uint16_t remotePort = 0);
MIB_UDPROW_OWNER_PID UdpRow(const char* localAddress, std::uint16_t localPort, DWORD pid);

// An IPv6 address from "::", "::1" or "::ffff:a.b.c.d".
using Ipv6 = std::array<std::uint8_t, 16>;
Ipv6 Ipv6Address(const char* text);
MIB_TCP6ROW_OWNER_PID Tcp6Row(const char* localAddress, std::uint16_t localPort, DWORD pid,
                              DWORD state = MIB_TCP_STATE_LISTEN, const char* remoteAddress = "::",
                              std::uint16_t remotePort = 0);
MIB_UDP6ROW_OWNER_PID Udp6Row(const char* localAddress, std::uint16_t localPort, DWORD pid);

}  // namespace fake
