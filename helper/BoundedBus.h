#pragma once
// The helper's connection to the system bus, with a bound on the messages
// it takes in. sd-bus reads every message whole into memory before anyone
// looks at it, and the bus passes messages of up to 32 MiB from any
// account: four such calls would take the helper past its unit's memory.
// So a thread of its own reads the bus's socket in sd-bus's place and hands
// on each message of up to MaxMessageBytes as it is; a larger one it hands
// on without its body (its head says who sent it, what it calls and which
// serial to answer), which sd-bus answers as a call with the wrong
// arguments, and reads the body into a small buffer piece by piece and drops it.

#include <systemd/sd-bus.h>

#include <cstddef>
#include <thread>

#include "platform/linux/SdBus.h"
#include "platform/linux/UniqueFd.h"

class BoundedBus {
public:
    // The largest call of the protocol asks 65,536 sockets: 512 KiB.
    static constexpr std::size_t MaxMessageBytes = 1u << 20;

    BoundedBus() = default;
    BoundedBus(const BoundedBus&) = delete;
    BoundedBus& operator=(const BoundedBus&) = delete;
    ~BoundedBus();

    // Connects to the system bus and starts the connection: 0, or a
    // negative error.
    int Open();
    sd_bus* get() const { return bus_.get(); }

private:
    platform::linuxos::BusConnection bus_;
    platform::linuxos::UniqueFd socket_;  // the bus's socket, as the thread reads it
    std::thread reader_;
};
