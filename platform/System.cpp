#include "System.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "WinApi.h"
#include "linux/LinuxSystem.h"

namespace platform {

struct ModuleTag {
    const char* name;
    bool loadedAtStart;  // bound when the program loads, so never absent from the process
    std::vector<std::pair<const char*, FARPROC>> entries;
};

namespace {

const std::vector<ModuleTag>& modules()
{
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

// Module names compare without regard to case, as the system's do.
const ModuleTag* findModule(const char* name)
{
    if (name == nullptr)
        return nullptr;
    for (const auto& module : modules())
        if (strcasecmp(module.name, name) == 0)
            return &module;
    return nullptr;
}

System* current = nullptr;

}  // namespace

const char* System::inet_ntoa(IN_ADDR address)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    std::snprintf(ntoaText_, sizeof ntoaText_, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return ntoaText_;
}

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
    return module;
}

HMODULE System::GetModuleHandleA(const char* moduleName)
{
    const ModuleTag* module = findModule(moduleName);
    const bool loaded = module != nullptr && ModulePresent(module->name)
        && (module->loadedAtStart || ModuleReferences(module->name) > 0);
    if (!loaded) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return module;
}

FARPROC System::GetProcAddress(HMODULE module, const char* procName)
{
    if (module == nullptr || procName == nullptr) {
        SetLastError(module == nullptr ? ERROR_MOD_NOT_FOUND : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (EntryPresent(module->name, procName))
        for (const auto& [name, entry] : module->entries)
            if (std::string_view(name) == procName)
                return entry;
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL System::FreeLibrary(HMODULE module)
{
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

System& os()
{
    static linuxos::LinuxSystem real;
    return current != nullptr ? *current : real;
}

ScopedSystem::ScopedSystem(System& backend) : previous_(current) { current = &backend; }
ScopedSystem::~ScopedSystem() { current = previous_; }

}  // namespace platform
