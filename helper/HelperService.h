#pragma once
// The helper's object on the system bus (platform/linux/HelperProtocol.h).
// Every caller is held to its rate of calls first, then every answer that
// tells something and every ending is authorised through polkit before any
// other work; the arguments are checked before use. Polkit's answers and
// the wait for an ended process arrive through the event loop, so no caller
// waits for another's.

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Authority.h"
#include "CallerLimits.h"
#include "EndWaits.h"
#include "platform/linux/PortHolders.h"
#include "platform/linux/SdBus.h"

class HelperService {
public:
    HelperService(sd_bus* bus, sd_event* event, platform::linuxos::PortSet served);
    HelperService(const HelperService&) = delete;
    HelperService& operator=(const HelperService&) = delete;

    // 0, or the negative error of adding the object or the watch for
    // callers that leave to the bus.
    int Publish();
    // How long nothing has happened: zero while a question or an end is pending.
    std::chrono::steady_clock::duration idleFor() const;

private:
    using Call = std::shared_ptr<sd_bus_message>;
    using Verdict = Authority::Verdict;

    static int OnServedPorts(sd_bus_message* message, void* self, sd_bus_error* error);
    static int OnSocketHolders(sd_bus_message* message, void* self, sd_bus_error* error);
    static int OnEndProcess(sd_bus_message* message, void* self, sd_bus_error* error);
    static int OnNameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error* error);

    bool Admitted(sd_bus_message* message, sd_bus_error* error);
    int ServedPortsReply(sd_bus_message* message);
    int SocketHoldersCall(sd_bus_message* message, sd_bus_error* error);
    int EndProcessCall(sd_bus_message* message, sd_bus_error* error);

    void AnswerHolders(const Call& call, std::uint8_t protocol,
                       const std::vector<platform::linuxos::PortHolders::AskedSocket>& asked, Verdict verdict);
    void Prechecked(const Call& call, std::uint32_t pid, std::uint64_t identity, Verdict verdict);
    // approved: the program the person approved in the dialog, if one did.
    void End(const Call& call, std::uint32_t pid, std::uint64_t identity,
             const std::optional<platform::linuxos::PortHolders::Executable>& approved);
    platform::linuxos::PortHolders::Target Examine(std::uint32_t pid, std::uint64_t identity);
    bool CallerIsThere(const Call& call);

    sd_bus* bus_;
    platform::linuxos::BusSlot object_;
    platform::linuxos::BusSlot leaving_;
    Authority authority_;
    CallerLimits limits_;
    EndWaits waits_;
    platform::linuxos::PortHolders holders_;
    std::chrono::steady_clock::time_point lastCall_;
};
