/*
 * Gives every backend the run-time binding of the Windows-shaped API: a module name is looked up
 * in a fixed table, and the handle handed out is the address of that table entry, from which
 * GetProcAddress reads the entry's functions. LoadLibraryA and FreeLibrary count references per
 * module name, and GetModuleHandleA finds a module only if it is bound at start or holds a
 * reference. A backend narrows what is found by overriding ModulePresent and EntryPresent, and
 * os() returns the backend a ScopedSystem last put in force, or the real one.
 */
#include "System.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "WinApi.h"

namespace platform {

struct ModuleTag {
    const char* name;
    bool loadedAtStart;  // bound when the program loads, so never absent from the process
    std::vector<std::pair<const char*, FARPROC>> entries;
};

namespace {

const std::vector<ModuleTag>& modules()
{
    // A function-local static built on first use, so each entry's address, used as a module
    // handle, stays valid for the program's life.
    static const std::vector<ModuleTag> table = {
        {"kernel32.dll", true,
         {{"QueryFullProcessImageNameW", reinterpret_cast<FARPROC>(&platform::QueryFullProcessImageNameW)}}},
        {"iphlpapi.dll", true,
         {{"GetExtendedTcpTable", reinterpret_cast<FARPROC>(&platform::GetExtendedTcpTable)},
          {"GetExtendedUdpTable", reinterpret_cast<FARPROC>(&platform::GetExtendedUdpTable)}}},
        {"psapi.dll", false,
         {{"GetModuleFileNameExW", reinterpret_cast<FARPROC>(&platform::GetModuleFileNameExW)}}},
    };
    return table;
}

// Module names compare without regard to ASCII case, as the system's do,
// whatever the process's locale (Qt sets it from the environment): a Turkish
// one has no lower case 'i' for 'I'.
bool sameModuleName(std::string_view a, std::string_view b)
{
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
        return lower(x) == lower(y);
    });
}

const ModuleTag* findModule(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto& module : modules())
        if (sameModuleName(module.name, name))
            return &module;
    return nullptr;
}

// The table's modules stand behind the handle type of the system in use.
HMODULE handleOf(const ModuleTag* module) { return reinterpret_cast<HMODULE>(const_cast<ModuleTag*>(module)); }
const ModuleTag* moduleOf(HMODULE handle) { return reinterpret_cast<const ModuleTag*>(handle); }

// Null until a ScopedSystem is made; os() then falls back to RealSystem().
System* current = nullptr;

}  // namespace

const char* System::inet_ntoa(IN_ADDR address)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    std::snprintf(ntoaText_, sizeof ntoaText_, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return ntoaText_;
}

// The base backend hides nothing; a backend for a system that lacks a module or an entry overrides
// these.
bool System::ModulePresent(std::string_view) const { return true; }
bool System::EntryPresent(std::string_view, std::string_view) const { return true; }

HMODULE System::LoadLibraryA(const char* fileName)
{
    const ModuleTag* module = findModule(fileName);
    if (module == nullptr || !ModulePresent(module->name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    ++references_[module->name];
    return handleOf(module);
}

HMODULE System::GetModuleHandleA(const char* moduleName)
{
    const ModuleTag* module = findModule(moduleName);
    // psapi.dll, not bound at start, is found only while a LoadLibraryA of it has not been freed:
    // load it, free it, and it is absent again.
    const bool loaded = module != nullptr && ModulePresent(module->name)
        && (module->loadedAtStart || ModuleReferences(module->name) > 0);
    if (!loaded) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return handleOf(module);
}

FARPROC System::GetProcAddress(HMODULE handle, const char* procName)
{
    const ModuleTag* module = moduleOf(handle);
    if (module == nullptr || procName == nullptr) {
        SetLastError(module == nullptr ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (EntryPresent(module->name, procName))
        for (const auto& [name, entry] : module->entries)
            if (std::string_view(name) == procName)
                return entry;
    // An unknown entry name and one the backend hides both give ERROR_PROC_NOT_FOUND.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL System::FreeLibrary(HMODULE handle)
{
    const ModuleTag* module = moduleOf(handle);
    // A module with no references cannot be freed, which keeps its count from going below zero,
    // even for a module bound at start.
    if (module == nullptr || ModuleReferences(module->name) == 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    --references_[module->name];
    return TRUE;
}

int System::ModuleReferences(std::string_view moduleName) const
{
    const auto found = references_.find(moduleName);
    return found == references_.end() ? 0 : found->second;
}

System& os() { return current != nullptr ? *current : RealSystem(); }

ScopedSystem::ScopedSystem(System& backend) : previous_(current) { current = &backend; }
ScopedSystem::~ScopedSystem() { current = previous_; }

}  // namespace platform
