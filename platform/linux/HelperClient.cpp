/*
 * Puts questions to the privileged helper over the system bus with sd-bus, with every public call
 * holding mutex_. MayAsk decides whether the helper may be asked now, and a failure calls
 * GiveUpForAWhile, which drops the connection and all cached answers. Holder answers are cached
 * per protocol and reused for any subset of the inodes they were asked about. The program paths
 * they carry are kept by pid and identity for PathOf. EndProcess sends its call asynchronously and
 * drives the connection itself, so that interactive authorisation can take minutes.
 */
#include "HelperClient.h"

#include <netinet/in.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <memory>

#include "../CommandScope.h"
#include "HelperProtocol.h"
#include "ReadableWait.h"

namespace platform::linuxos {

namespace {

using namespace helperbus;

// Truncates to whole microseconds, the unit sd-bus uses for timeouts.
std::uint64_t Microseconds(std::chrono::steady_clock::duration duration)
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

// Any protocol other than IPPROTO_TCP is sent as "udp".
const char* ProtocolName(std::uint8_t protocol) { return protocol == IPPROTO_TCP ? "tcp" : "udp"; }

bool ReadPorts(sd_bus_message* reply, std::vector<std::uint16_t>& ports)
{
    const void* data = nullptr;
    std::size_t size = 0;
    // size counts bytes, so 6 bytes are read as 3 ports. The caller reads the tcp array and then
    // the udp array, in that order.
    if (sd_bus_message_read_array(reply, 'q', &data, &size) < 0)
        return false;
    const auto* first = static_cast<const std::uint16_t*>(data);
    ports.assign(first, first + size / sizeof(std::uint16_t));
    return true;
}

// The entries of a SocketHolders reply; false when it is malformed.
bool ReadHolders(sd_bus_message* reply, std::vector<PortHolders::Holder>& holders)
{
    if (sd_bus_message_enter_container(reply, 'a', "(uutaq)") < 0)
        return false;
    for (;;) {
        const int entered = sd_bus_message_enter_container(reply, 'r', "uutaq");
        // 0 means the array has no more entries; a negative value means the message is malformed.
        if (entered == 0)
            break;
        PortHolders::Holder holder{};
        const void* path = nullptr;
        std::size_t size = 0;
        if (entered < 0 || sd_bus_message_read(reply, "uut", &holder.inode, &holder.pid, &holder.identity) < 0
            || sd_bus_message_read_array(reply, 'q', &path, &size) < 0
            || sd_bus_message_exit_container(reply) < 0)
            return false;
        const auto* units = static_cast<const char16_t*>(path);
        // The path arrives as an array of UTF-16 units, and its byte size is halved: 10 bytes give
        // 5 units.
        holder.path.assign(units, units + size / sizeof(char16_t));
        holders.push_back(std::move(holder));
    }
    return sd_bus_message_exit_container(reply) >= 0;
}

std::vector<std::uint32_t> SortedInodes(std::span<const PortHolders::AskedSocket> sockets)
{
    std::vector<std::uint32_t> inodes;
    for (const PortHolders::AskedSocket& socket : sockets)
        inodes.push_back(socket.inode);
    std::ranges::sort(inodes);
    // Recent's includes and binary_search both depend on this sorted, duplicate-free order.
    inodes.erase(std::unique(inodes.begin(), inodes.end()), inodes.end());
    return inodes;
}

struct SlotUnref {
    void operator()(sd_bus_slot* slot) const { sd_bus_slot_unref(slot); }
};
// A pending call's slot: dropping it before the answer cancels the call.
using PendingSlot = std::unique_ptr<sd_bus_slot, SlotUnref>;

// The answer to a call made with sd_bus_call_async, once it has come.
struct PendingReply {
    bool answered = false;
    bool refused = false;
    BusMessage reply;  // null for an error

    // Takes a reference of its own, so the reply stays valid after sd-bus finishes with this
    // handler.
    static int Take(sd_bus_message* message, void* userdata, sd_bus_error*)
    {
        auto& pending = *static_cast<PendingReply*>(userdata);
        pending.answered = true;
        const sd_bus_error* error = sd_bus_message_get_error(message);
        if (error == nullptr)
            pending.reply = BusMessage(sd_bus_message_ref(message));
        // No answer in time (the bus's own timeout error) counts as a
        // refusal too: the person left the dialog undecided.
        pending.refused = error != nullptr
            && (sd_bus_error_has_name(error, NotAuthorizedError) || sd_bus_error_has_name(error, SD_BUS_ERROR_NO_REPLY));
        return 0;
    }
};

// Waits through WaitReadable until the connection has work or its next
// timeout is due; false when it is broken.
bool WaitForBus(sd_bus* bus)
{
    // Queued outgoing data is written first, so the call itself has been sent before the wait
    // starts.
    if (sd_bus_flush(bus) < 0)
        return false;
    const int descriptor = sd_bus_get_fd(bus);
    std::uint64_t due = 0;
    if (descriptor < 0 || sd_bus_get_timeout(bus, &due) < 0)
        return false;
    auto deadline = std::chrono::steady_clock::time_point::max();
    // UINT64_MAX means no timeout is pending, so the wait has no deadline.
    if (due != UINT64_MAX) {
        // The bus counts in CLOCK_MONOTONIC microseconds, the steady clock's own.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Example: if the timeout is due at 5,000,000 µs and it is now 4,200,000, the wait lasts
        // 800 ms. A timeout already past gives 0, and the wait returns at once.
        const std::uint64_t nowMicroseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
        deadline = std::chrono::steady_clock::now()
            + std::chrono::microseconds(due > nowMicroseconds ? due - nowMicroseconds : 0);
    }
    // The wait's result does not matter, because the caller runs sd_bus_process again in either
    // case.
    WaitReadable(descriptor, deadline);
    return true;
}

}  // namespace

HelperClient::HelperClient(const ProcessBindings& bindings)
    : bindings_(bindings), privileged_(::geteuid() == 0)
{
}

bool HelperClient::MayAsk()
{
    if (privileged_)
        return false;
    // Example: after a failure at t, a question at t+3 s gets false, and one at t+5 s clears the
    // mark and asks again.
    if (unavailableSince_ && Clock::now() - *unavailableSince_ < RetryAfter)
        return false;
    unavailableSince_.reset();
    return true;
}

void HelperClient::GiveUpForAWhile()
{
    unavailableSince_ = Clock::now();
    served_.reset();
    tcpAnswer_.reset();
    udpAnswer_.reset();
    // Dropping the connection makes the next attempt open a fresh one and fetch the served ports
    // again.
    bus_.reset();
}

sd_bus* HelperClient::Connection()
{
    // The connection is opened on first use and reused until GiveUpForAWhile.
    if (!bus_) {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0)
            return nullptr;
        bus_.reset(bus);
    }
    return bus_.get();
}

BusMessage HelperClient::NewCall(const char* method)
{
    sd_bus* bus = Connection();
    sd_bus_message* call = nullptr;
    if (bus == nullptr || sd_bus_message_new_method_call(bus, &call, BusName, ObjectPath, Interface, method) < 0)
        return {};
    return BusMessage(call);
}

BusMessage HelperClient::Call(const BusMessage& call, std::chrono::steady_clock::duration timeout)
{
    BusError error;
    sd_bus_message* reply = nullptr;
    // Uses bus_ directly, so the call must have been made by NewCall since the last
    // GiveUpForAWhile.
    if (!call || sd_bus_call(bus_.get(), call.get(), Microseconds(timeout), error.get(), &reply) < 0)
        return {};
    return BusMessage(reply);
}

bool HelperClient::FetchServedPorts()
{
    const BusMessage reply = Call(NewCall(ServedPortsMethod), CallTimeout);
    PortSet served;
    if (!reply || !ReadPorts(reply.get(), served.tcp) || !ReadPorts(reply.get(), served.udp))
        return false;
    served_ = std::move(served);
    return true;
}

bool HelperClient::Serves(std::uint8_t protocol, std::uint16_t port)
{
    const std::lock_guard lock(mutex_);
    if (!MayAsk())
        return false;
    // The served ports are fetched once and kept until the next GiveUpForAWhile. A failed fetch
    // starts the retry pause.
    if (!served_ && !FetchServedPorts()) {
        GiveUpForAWhile();
        return false;
    }
    return served_->Contains(protocol, port);
}

std::vector<PortHolders::Holder> HelperClient::SocketHolders(std::uint8_t protocol,
                                                             std::span<const PortHolders::AskedSocket> sockets)
{
    const std::lock_guard lock(mutex_);
    // A cached answer exists only after a successful call, so it is checked before MayAsk.
    if (auto recent = Recent(protocol, sockets))
        return *std::move(recent);
    std::vector<PortHolders::Holder> holders;
    BusMessage call = MayAsk() ? NewCall(SocketHoldersMethod) : BusMessage();
    if (!call)
        return holders;
    // Each step runs only if the previous one succeeded. Each asked socket is sent as (port,
    // inode).
    bool built = sd_bus_message_append(call.get(), "s", ProtocolName(protocol)) >= 0
        && sd_bus_message_open_container(call.get(), 'a', "(qu)") >= 0;
    for (const PortHolders::AskedSocket& socket : sockets)
        built = built && sd_bus_message_append(call.get(), "(qu)", socket.port, socket.inode) >= 0;
    built = built && sd_bus_message_close_container(call.get()) >= 0;
    // Absent, refusing or not authorised: the sockets keep showing no holder.
    const BusMessage reply = built ? Call(call, CallTimeout) : BusMessage();
    if (!reply || !ReadHolders(reply.get(), holders)) {
        // Clears holders that were read before the reply proved malformed.
        holders.clear();
        GiveUpForAWhile();
        return holders;
    }
    KeepPaths(holders);
    Remember(protocol, sockets, holders);
    return holders;
}

std::optional<std::vector<PortHolders::Holder>> HelperClient::Recent(
    std::uint8_t protocol, std::span<const PortHolders::AskedSocket> sockets) const
{
    const std::optional<Answer>& answer = protocol == IPPROTO_TCP ? tcpAnswer_ : udpAnswer_;
    if (!answer || Clock::now() - answer->at >= SocketOwners::FreshFor)
        return std::nullopt;
    const std::vector<std::uint32_t> asked = SortedInodes(sockets);
    // Both ranges are sorted. Example: an answer for {10, 20, 30} serves a question about {20,
    // 30}, filtered to those two inodes. A question about {20, 40} makes a new call.
    if (!std::ranges::includes(answer->asked, asked))
        return std::nullopt;
    std::vector<PortHolders::Holder> holders;
    for (const PortHolders::Holder& holder : answer->holders)
        if (std::ranges::binary_search(asked, holder.inode))
            holders.push_back(holder);
    return holders;
}

void HelperClient::Remember(std::uint8_t protocol, std::span<const PortHolders::AskedSocket> sockets,
                            const std::vector<PortHolders::Holder>& holders)
{
    // Replaces any earlier answer for the same protocol.
    Answer answer{Clock::now(), SortedInodes(sockets), holders};
    (protocol == IPPROTO_TCP ? tcpAnswer_ : udpAnswer_) = std::move(answer);
}

void HelperClient::KeepPaths(const std::vector<PortHolders::Holder>& holders)
{
    const std::uint64_t now = bindings_.tableCall();
    std::erase_if(paths_, [now](const auto& entry) {
        // Entries whose binding has aged beyond BindingGenerations table calls are dropped before
        // new ones are added.
        return now - entry.second.tableCall > ProcessBindings::BindingGenerations;
    });
    for (const PortHolders::Holder& holder : holders)
        paths_[holder.pid] = {holder.identity, holder.path, now};
}

std::optional<std::u16string> HelperClient::PathOf(DWORD pid, std::uint64_t identity) const
{
    const std::lock_guard lock(mutex_);
    const auto told = paths_.find(pid);
    // A different identity means the pid now belongs to another process, so its path is not
    // returned.
    if (told == paths_.end() || told->second.identity != identity)
        return std::nullopt;
    return told->second.path;
}

bool HelperClient::EndProcess(DWORD pid, std::uint64_t identity)
{
    // Held through the wait: a window kept alive meanwhile runs none of its
    // handlers, so nothing on this thread asks again before the answer.
    const std::lock_guard lock(mutex_);
    const std::uint64_t command = platform::CommandScope::Current();
    // Command 0 means no command is running. A refusal is then neither remembered for later nor
    // used to skip the call.
    if (command != 0 && refusedInCommand_ == command)
        return false;
    const BusMessage call = MayAsk() ? NewCall(EndProcessMethod) : BusMessage();
    // The desktop's authentication dialog may ask the person for a password.
    if (!call || sd_bus_message_set_allow_interactive_authorization(call.get(), 1) < 0
        || sd_bus_message_append(call.get(), "ut", pid, identity) < 0)
        return false;
    bool refused = false;
    // Any reply that is not an error counts as the process having ended.
    const bool ended = CallWaiting(call, EndTimeout, refused) != nullptr;
    if (refused)
        refusedInCommand_ = command;
    return ended;
}

BusMessage HelperClient::CallWaiting(const BusMessage& call, std::chrono::steady_clock::duration timeout,
                                     bool& refused)
{
    PendingReply pending;
    sd_bus_slot* slot = nullptr;
    // If the call cannot be sent, refused keeps the value the caller gave it.
    if (sd_bus_call_async(bus_.get(), &slot, call.get(), &PendingReply::Take, &pending, Microseconds(timeout)) < 0)
        return {};
    // Releasing the slot on every return cancels a call that the loop left without an answer.
    const PendingSlot pendingSlot(slot);
    while (!pending.answered) {
        const int processed = sd_bus_process(bus_.get(), nullptr);
        // A positive result may mean more is queued, so the loop processes again without waiting.
        // The bus's own timeout arrives through Take as an error reply, which also ends the loop.
        if (processed < 0 || (processed == 0 && !WaitForBus(bus_.get())))
            break;
    }
    refused = pending.refused;
    return std::move(pending.reply);
}

}  // namespace platform::linuxos
