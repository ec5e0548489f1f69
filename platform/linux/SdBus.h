#pragma once
// Ownership of the bus library's objects: a connection, a message, a slot,
// an error.

#include <systemd/sd-bus.h>

#include <memory>

namespace platform::linuxos {

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct BusMessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

struct BusSlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};

using BusConnection = std::unique_ptr<sd_bus, BusUnref>;
using BusMessage = std::unique_ptr<sd_bus_message, BusMessageUnref>;
// Unreferencing a pending call's slot cancels it: its callback never runs.
using BusSlot = std::unique_ptr<sd_bus_slot, BusSlotUnref>;

class BusError {
public:
    BusError() = default;
    ~BusError() { sd_bus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;

    sd_bus_error* get() { return &error_; }
    bool Is(const char* name) const { return sd_bus_error_has_name(&error_, name); }
    const char* name() const { return error_.name; }

private:
    sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

}  // namespace platform::linuxos
