#pragma once
// The processes of the system's own services that the helper never ends,
// whatever they hold: the system bus daemon and polkitd, as the bus itself
// names them. (A socket that another account sent can sit in the bus
// daemon's message queue, which makes the daemon a holder of it.)

#include <systemd/sd-bus.h>

#include <optional>
#include <vector>

#include "platform/WinTypes.h"

// The pids of the bus daemon and of the owner of polkit's name (while it
// has one); none when the bus does not tell its own.
std::optional<std::vector<platform::DWORD>> SystemServicePids(sd_bus* bus);
