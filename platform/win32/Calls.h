#pragma once
// The system calls behind the Windows backend, in plain C++ types. Calls.cpp,
// which includes windows.h, implements them; Win32System.cpp, which sees the
// layer's own vocabulary (WinTypes.h) and must not see windows.h, calls them.
// The types are those of windows.h and of WinTypes.h on Windows alike, so
// nothing is converted on the way but char16_t to wchar_t (both UTF-16 units)
// and the type of an entry point.

#include <string>

struct HINSTANCE__;

namespace platform::win32 {

using Dword = unsigned long;
using Handle = void*;
using Module = HINSTANCE__*;
using Proc = void(__stdcall*)();  // the layer's FARPROC

Dword CallGetExtendedTcpTable(void* table, Dword* size, int order, unsigned long af, unsigned long tableClass,
                              unsigned long reserved);
Dword CallGetExtendedUdpTable(void* table, Dword* size, int order, unsigned long af, unsigned long tableClass,
                              unsigned long reserved);

Handle CallOpenProcess(Dword desiredAccess, int inheritHandle, Dword processId);
int CallCloseHandle(Handle handle);
int CallTerminateProcess(Handle process, unsigned exitCode);
// Whether the process of a handle with SYNCHRONIZE access has ended.
bool CallProcessHasEnded(Handle process);
Dword CallWaitForSingleObject(Handle process, Dword milliseconds);
int CallQueryFullProcessImageNameW(Handle process, Dword flags, char16_t* exeName, Dword* size);
Dword CallGetModuleFileNameExW(Handle process, Module module, char16_t* fileName, Dword size);
Dword CallGetModuleFileNameA(Module module, char* fileName, Dword size);
Dword CallGetModuleFileNameW(Module module, char16_t* fileName, Dword size);
int CallGetVersionExA(void* info);  // an OSVERSIONINFOA

Module CallLoadLibraryA(const char* fileName);
Proc CallGetProcAddress(Module module, const char* procName);
int CallFreeLibrary(Module module);

Dword CallGetLastError();
void CallSetLastError(Dword code);
// The system's own text for a code, in the default language; empty when it has none.
std::u16string CallFormatMessageW(Dword code);
Dword CallGetFileAttributesW(const char16_t* fileName);

}  // namespace platform::win32
