#pragma once
// The Windows-shaped vocabulary of the system layer: the types, constants and
// table layouts that the socket and process services are written against.
//
// The names are the system's own, so this header and windows.h never meet in
// one source file: windows.h defines many of them as macros or as global
// names of its own. Only the sources of the Windows backend include
// windows.h, and they see this layer through a narrow interface of plain C++
// types (platform/win32/Calls.h). On Windows the integer and handle types
// below are the very types windows.h uses, so values pass through that
// interface unchanged (an entry point aside, see FARPROC). Characters are
// char16_t on both systems: the program's strings are std::u16string, and
// wchar_t is the same UTF-16 unit on Windows.

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
struct HINSTANCE__;  // the system's module handle points to it
#endif

// The calling convention of the system's entry points: __stdcall on 32-bit
// Windows (elsewhere the compilers ignore it), spelt as windows.h spells it,
// so that a file that includes both sees one definition.
#ifndef WINAPI
#ifdef _WIN32
#define WINAPI __stdcall
#else
#define WINAPI
#endif
#endif

namespace platform {

#ifdef _WIN32
using DWORD = unsigned long;
using ULONG = unsigned long;
using UINT = unsigned int;
using BOOL = int;
using HANDLE = void*;
using HMODULE = HINSTANCE__*;
#else
using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using BOOL = std::int32_t;
// Opaque handles; a null value always means failure.
struct ProcessHandleTag;
struct ModuleTag;
using HANDLE = ProcessHandleTag*;
using HMODULE = const ModuleTag*;
#endif
// The one function type that converts to and from every other without a
// warning; entries are always converted to their own type before a call.
using FARPROC = void(WINAPI*)();
using WCHAR = char16_t;
static_assert(sizeof(DWORD) == 4 && sizeof(WCHAR) == 2);

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;

// Error codes the layer reports, with the values the services test for.
constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD WAIT_TIMEOUT = 258;  // also the wait's answer when its time ran out
constexpr DWORD ERROR_PARTIAL_COPY = 299;

// Process access rights.
constexpr DWORD PROCESS_TERMINATE = 0x0001;
constexpr DWORD PROCESS_VM_READ = 0x0010;
constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
constexpr DWORD SYNCHRONIZE = 0x00100000;

// Answers of a wait on a handle.
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// File attributes.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// The socket headers define the same value as a macro.
#ifndef AF_INET
constexpr ULONG AF_INET = 2;
#endif
// The IPv6 family as the table calls take it (Winsock's value). Linux's
// socket headers define AF_INET6 as a macro of another value, so the layer's
// name is its own.
constexpr ULONG TABLE_AF_INET6 = 23;

enum TCP_TABLE_CLASS : ULONG { TCP_TABLE_OWNER_PID_ALL = 5 };
enum UDP_TABLE_CLASS : ULONG { UDP_TABLE_OWNER_PID = 1 };

// TCP connection states as the table reports them.
enum MIB_TCP_STATE : DWORD {
    MIB_TCP_STATE_CLOSED = 1,
    MIB_TCP_STATE_LISTEN = 2,
    MIB_TCP_STATE_SYN_SENT = 3,
    MIB_TCP_STATE_SYN_RCVD = 4,
    MIB_TCP_STATE_ESTAB = 5,
    MIB_TCP_STATE_FIN_WAIT1 = 6,
    MIB_TCP_STATE_FIN_WAIT2 = 7,
    MIB_TCP_STATE_CLOSE_WAIT = 8,
    MIB_TCP_STATE_CLOSING = 9,
    MIB_TCP_STATE_LAST_ACK = 10,
    MIB_TCP_STATE_TIME_WAIT = 11,
    MIB_TCP_STATE_DELETE_TCB = 12,
};

// Addresses and ports are in network byte order; a port sits in the low
// 16 bits of its DWORD.
struct MIB_TCPROW_OWNER_PID {
    DWORD dwState;
    DWORD dwLocalAddr;
    DWORD dwLocalPort;
    DWORD dwRemoteAddr;
    DWORD dwRemotePort;
    DWORD dwOwningPid;
};

struct MIB_TCPTABLE_OWNER_PID {
    DWORD dwNumEntries;
    MIB_TCPROW_OWNER_PID table[1];
};

struct MIB_UDPROW_OWNER_PID {
    DWORD dwLocalAddr;
    DWORD dwLocalPort;
    DWORD dwOwningPid;
};

struct MIB_UDPTABLE_OWNER_PID {
    DWORD dwNumEntries;
    MIB_UDPROW_OWNER_PID table[1];
};

// The IPv6 tables: addresses as 16 bytes in network order, each with its
// scope; ports and the rest as in the IPv4 rows.
struct MIB_TCP6ROW_OWNER_PID {
    std::uint8_t ucLocalAddr[16];
    DWORD dwLocalScopeId;
    DWORD dwLocalPort;
    std::uint8_t ucRemoteAddr[16];
    DWORD dwRemoteScopeId;
    DWORD dwRemotePort;
    DWORD dwState;
    DWORD dwOwningPid;
};

struct MIB_TCP6TABLE_OWNER_PID {
    DWORD dwNumEntries;
    MIB_TCP6ROW_OWNER_PID table[1];
};

struct MIB_UDP6ROW_OWNER_PID {
    std::uint8_t ucLocalAddr[16];
    DWORD dwLocalScopeId;
    DWORD dwLocalPort;
    DWORD dwOwningPid;
};

struct MIB_UDP6TABLE_OWNER_PID {
    DWORD dwNumEntries;
    MIB_UDP6ROW_OWNER_PID table[1];
};

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

struct IN_ADDR {
    std::uint32_t s_addr;  // network byte order
};

// Entry points that are bound at run time through GetProcAddress, in the
// system's calling convention.
using PFN_GetExtendedTcpTable = DWORD(WINAPI*)(void* table, DWORD* size, BOOL order, ULONG af,
                                               TCP_TABLE_CLASS tableClass, ULONG reserved);
using PFN_QueryFullProcessImageNameW = BOOL(WINAPI*)(HANDLE process, DWORD flags, WCHAR* exeName,
                                                     DWORD* size);
using PFN_GetModuleFileNameExW = DWORD(WINAPI*)(HANDLE process, HMODULE module, WCHAR* fileName,
                                                DWORD size);

}  // namespace platform
