#pragma once
// The helper's object on the system bus (platform/linux/HelperProtocol.h).
// Every caller's account is held to its rate of calls first, then every
// answer that tells something and every ending is authorised through polkit
// before any other work; the arguments are checked before use, and before
// they are copied. The bus's and polkit's answers and the wait for an ended
// process arrive through the event loop, so no caller waits for another's,
// and the helper never waits for a call of its own: that would read every
// message queued before the answer into memory.

#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Authority.h"
#include "CallerAccounts.h"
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
    static int OnCallerThere(sd_bus_message* reply, void* confirming, sd_bus_error* error);

    using Handler = void (HelperService::*)(const Call& call, uid_t account);
    int Serve(sd_bus_message* message, sd_bus_error* error, Handler handler);
    int ServedPortsReply(sd_bus_message* message);
    void SocketHoldersCall(const Call& call, uid_t account);
    void EndProcessCall(const Call& call, uid_t account);

    void AnswerHolders(const Call& call, std::uint8_t protocol,
                       const std::vector<platform::linuxos::PortHolders::AskedSocket>& asked, Verdict verdict);
    void Prechecked(const Call& call, uid_t account, std::uint32_t pid, std::uint64_t identity, Verdict verdict);
    // approved: the program the person approved in the dialog, if one did.
    void End(const Call& call, std::uint32_t pid, std::uint64_t identity,
             const std::optional<platform::linuxos::PortHolders::Executable>& approved);
    void EndNow(const Call& call, std::uint32_t pid, std::uint64_t identity,
                const std::optional<platform::linuxos::PortHolders::Executable>& approved);
    platform::linuxos::PortHolders::Target Examine(std::uint32_t pid, std::uint64_t identity);

    // An approved end, while the bus is asked whether its caller is still there.
    struct Confirming {
        HelperService* service;
        std::uint64_t id;
        Call call;
        std::uint32_t pid;
        std::uint64_t identity;
        std::optional<platform::linuxos::PortHolders::Executable> approved;
        platform::linuxos::BusSlot question;
    };

    sd_bus* bus_;
    platform::linuxos::BusSlot object_;
    platform::linuxos::BusSlot leaving_;
    Authority authority_;
    CallerAccounts accounts_;
    CallerLimits limits_;
    EndWaits waits_;
    // The system's own services, asked of the bus when the helper starts
    // and again when polkit's name changes hands.
    std::optional<std::vector<platform::DWORD>> services_;
    std::uint64_t nextConfirming_ = 0;
    std::map<std::uint64_t, std::unique_ptr<Confirming>> confirming_;
    platform::linuxos::PortHolders holders_;
    std::chrono::steady_clock::time_point lastCall_;
};
