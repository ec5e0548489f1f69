#pragma once
// The helper's object on the system bus (platform/linux/HelperProtocol.h):
// every argument is checked before use, every answer and every ending is
// authorised through polkit first.

#include <systemd/sd-bus.h>

#include <chrono>

#include "Authority.h"
#include "platform/linux/PortHolders.h"
#include "platform/linux/SdBus.h"

class HelperService {
public:
    HelperService(sd_bus* bus, platform::linuxos::PortSet served);
    HelperService(const HelperService&) = delete;
    HelperService& operator=(const HelperService&) = delete;
    ~HelperService();

    // 0, or the negative error of adding the object to the bus.
    int Publish();
    std::chrono::steady_clock::time_point lastCall() const { return lastCall_; }

private:
    static int OnServedPorts(sd_bus_message* message, void* self, sd_bus_error* error);
    static int OnSocketHolders(sd_bus_message* message, void* self, sd_bus_error* error);
    static int OnEndProcess(sd_bus_message* message, void* self, sd_bus_error* error);

    int ServedPortsReply(sd_bus_message* message);
    int SocketHoldersReply(sd_bus_message* message, sd_bus_error* error);
    int EndProcessReply(sd_bus_message* message, sd_bus_error* error);

    sd_bus* bus_;
    sd_bus_slot* slot_ = nullptr;
    Authority authority_;
    platform::linuxos::PortHolders holders_;
    std::chrono::steady_clock::time_point lastCall_;
};
