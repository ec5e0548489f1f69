#pragma once
// The unprivileged side of the privileged helper (HelperProtocol.h): what a
// process that is not root may not see or do itself, asked of the helper on
// the system bus. The socket tables ask it for the holders of sockets that
// show no visible holder; the process opening asks it to end a process of
// another account.
//
// Every call has a timeout; a helper that cannot be reached (no bus, not
// installed, not answering) or that refuses to list (not authorised) is not
// asked again for RetryAfter, so a scan without it costs no more than one
// failed attempt. A process that is root never asks: it sees everything.
//
// A scan's table calls all ask about the same sockets within a few
// milliseconds; an answer stands for SocketOwners::FreshFor for the sockets
// it was asked about, as a sweep of the owner map does, so a scan costs a
// round trip per protocol rather than one per table call.

#include <chrono>
#include <netinet/in.h>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "../WinTypes.h"
#include "PortHolders.h"
#include "ProcessBindings.h"
#include "SdBus.h"

namespace platform::linuxos {

class HelperClient {
public:
    static constexpr auto RetryAfter = std::chrono::seconds(5);
    static constexpr auto CallTimeout = std::chrono::seconds(2);
    // Ending may wait for a person to authenticate in the desktop's dialog.
    static constexpr auto EndTimeout = std::chrono::minutes(5);

    explicit HelperClient(const ProcessBindings& bindings);

    // Whether the helper answers for this socket's local port (host order);
    // false without asking when it is not to be asked now.
    bool Serves(std::uint8_t protocol, std::uint16_t port);

    // The holders of the sockets, as the helper sees them; empty when it
    // cannot answer. Their program paths are kept for PathOf.
    std::vector<PortHolders::Holder> SocketHolders(std::uint8_t protocol,
                                                   std::span<const PortHolders::AskedSocket> sockets);

    // Whether the helper ended the process with this id and identity. The
    // call may wait minutes for the person to decide in the authentication
    // dialog; it waits through the descriptor wait in force (ReadableWait.h),
    // so a window stays alive meanwhile. Once the person has dismissed the
    // authentication, or polkit refused it, or no decision came in time,
    // the rest of the same command (CommandScope.h) asks no more and ends
    // nothing.
    bool EndProcess(DWORD pid, std::uint64_t identity);

    // The program path the helper told for the process, while its id's
    // binding lasts.
    std::optional<std::u16string> PathOf(DWORD pid, std::uint64_t identity) const;

private:
    using Clock = std::chrono::steady_clock;
    struct ToldPath {
        std::uint64_t identity;
        std::u16string path;
        std::uint64_t tableCall;
    };
    struct Answer {
        Clock::time_point at;
        std::vector<std::uint32_t> asked;  // sorted inodes
        std::vector<PortHolders::Holder> holders;
    };
    // The holders of a fresh answer that covers these sockets, if there is one.
    std::optional<std::vector<PortHolders::Holder>> Recent(std::uint8_t protocol,
                                                           std::span<const PortHolders::AskedSocket> sockets) const;
    void Remember(std::uint8_t protocol, std::span<const PortHolders::AskedSocket> sockets,
                  const std::vector<PortHolders::Holder>& holders);

    bool MayAsk();
    sd_bus* Connection();
    // A call of the helper's method; null when there is no bus.
    BusMessage NewCall(const char* method);
    // The reply to the call, null for an error or none in time.
    BusMessage Call(const BusMessage& call, std::chrono::steady_clock::duration timeout);
    // The same, waiting through WaitReadable; tells whether the answer was a
    // refusal to authorise.
    BusMessage CallWaiting(const BusMessage& call, std::chrono::steady_clock::duration timeout, bool& refused);
    bool FetchServedPorts();
    void GiveUpForAWhile();
    void KeepPaths(const std::vector<PortHolders::Holder>& holders);

    const ProcessBindings& bindings_;
    const bool privileged_;
    mutable std::mutex mutex_;
    BusConnection bus_;
    std::optional<PortSet> served_;
    std::optional<Clock::time_point> unavailableSince_;
    std::unordered_map<DWORD, ToldPath> paths_;
    std::optional<Answer> tcpAnswer_, udpAnswer_;
    std::uint64_t refusedInCommand_ = 0;
};

}  // namespace platform::linuxos
