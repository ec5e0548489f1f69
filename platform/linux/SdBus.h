#pragma once
// Ownership of the bus library's objects: a connection, a message, an error.

#include <systemd/sd-bus.h>

#include <memory>

namespace platform::linuxos {

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct BusMessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};

using BusConnection = std::unique_ptr<sd_bus, BusUnref>;
using BusMessage = std::unique_ptr<sd_bus_message, BusMessageUnref>;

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
