#pragma once
// The local ports the helper answers for: every TCP and UDP port of the seven
// applications' profiles, and no other, so that it tells nothing about the
// rest of the machine.

#include "platform/linux/PortHolders.h"

platform::linuxos::PortSet ServedPorts();
