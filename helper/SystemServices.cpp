/*
 * Asks the bus daemon, through its GetConnectionUnixProcessID method, which processes own the
 * bus's own name and polkit's name.
 */
#include "SystemServices.h"

#include <cstdint>

#include "platform/linux/SdBus.h"

using platform::linuxos::BusError;
using platform::linuxos::BusMessage;

namespace {

// The bus answers this itself, at once; 0 when the name has no owner.
platform::DWORD OwnerPid(sd_bus* bus, const char* name)
{
    BusError error;
    sd_bus_message* raw = nullptr;
    if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetConnectionUnixProcessID", error.get(), &raw, "s", name)
        < 0)
        return 0;
    const BusMessage reply(raw);
    std::uint32_t pid = 0;
    // A failed call and an unreadable reply both give 0, the same as a name that has no owner.
    return sd_bus_message_read(reply.get(), "u", &pid) < 0 ? 0 : pid;
}

}  // namespace

std::optional<std::vector<platform::DWORD>> SystemServicePids(sd_bus* bus)
{
    const platform::DWORD busDaemon = OwnerPid(bus, "org.freedesktop.DBus");
    // Without the daemon's pid nothing is returned at all, while a polkit name without an owner
    // only leaves its pid out of the list.
    if (busDaemon == 0)
        return std::nullopt;
    std::vector<platform::DWORD> pids{busDaemon};
    if (const platform::DWORD polkit = OwnerPid(bus, "org.freedesktop.PolicyKit1"); polkit != 0)
        pids.push_back(polkit);
    return pids;
}
