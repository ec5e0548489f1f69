#include "HelperClient.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

#include "HelperProtocol.h"

namespace platform::linuxos {

namespace {

using namespace helperbus;

std::uint64_t Microseconds(std::chrono::steady_clock::duration duration)
{
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(duration).count());
}

const char* ProtocolName(std::uint8_t protocol) { return protocol == IPPROTO_TCP ? "tcp" : "udp"; }

bool ReadPorts(sd_bus_message* reply, std::vector<std::uint16_t>& ports)
{
    const void* data = nullptr;
    std::size_t size = 0;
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
        holder.path.assign(units, units + size / sizeof(char16_t));
        holders.push_back(std::move(holder));
    }
    return sd_bus_message_exit_container(reply) >= 0;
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
    if (unavailableSince_ && Clock::now() - *unavailableSince_ < RetryAfter)
        return false;
    unavailableSince_.reset();
    return true;
}

void HelperClient::GiveUpForAWhile()
{
    unavailableSince_ = Clock::now();
    served_.reset();
    bus_.reset();
}

sd_bus* HelperClient::Connection()
{
    if (!bus_) {
        sd_bus* bus = nullptr;
        if (sd_bus_open_system(&bus) < 0)
            return nullptr;
        bus_.reset(bus);
    }
    return bus_.get();
}

bool HelperClient::FetchServedPorts()
{
    sd_bus* bus = Connection();
    sd_bus_message* raw = nullptr;
    if (bus == nullptr
        || sd_bus_message_new_method_call(bus, &raw, BusName, ObjectPath, Interface, ServedPortsMethod) < 0)
        return false;
    const BusMessage call(raw);
    BusError error;
    sd_bus_message* replyRaw = nullptr;
    if (sd_bus_call(bus, call.get(), Microseconds(CallTimeout), error.get(), &replyRaw) < 0)
        return false;
    const BusMessage reply(replyRaw);
    PortSet served;
    if (!ReadPorts(reply.get(), served.tcp) || !ReadPorts(reply.get(), served.udp))
        return false;
    served_ = std::move(served);
    return true;
}

bool HelperClient::Serves(std::uint8_t protocol, std::uint16_t port)
{
    const std::lock_guard lock(mutex_);
    if (!MayAsk())
        return false;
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
    std::vector<PortHolders::Holder> holders;
    sd_bus* bus = MayAsk() ? Connection() : nullptr;
    sd_bus_message* raw = nullptr;
    if (bus == nullptr
        || sd_bus_message_new_method_call(bus, &raw, BusName, ObjectPath, Interface, SocketHoldersMethod) < 0)
        return holders;
    const BusMessage call(raw);
    bool built = sd_bus_message_append(call.get(), "s", ProtocolName(protocol)) >= 0
        && sd_bus_message_open_container(call.get(), 'a', "(qu)") >= 0;
    for (const PortHolders::AskedSocket& socket : sockets)
        built = built && sd_bus_message_append(call.get(), "(qu)", socket.port, socket.inode) >= 0;
    built = built && sd_bus_message_close_container(call.get()) >= 0;
    BusError error;
    sd_bus_message* replyRaw = nullptr;
    if (!built || sd_bus_call(bus, call.get(), Microseconds(CallTimeout), error.get(), &replyRaw) < 0) {
        // Absent, refusing or not authorised: the sockets keep showing no holder.
        GiveUpForAWhile();
        return holders;
    }
    const BusMessage reply(replyRaw);
    if (!ReadHolders(reply.get(), holders)) {
        holders.clear();
        GiveUpForAWhile();
        return holders;
    }
    KeepPaths(holders);
    return holders;
}

void HelperClient::KeepPaths(const std::vector<PortHolders::Holder>& holders)
{
    const std::uint64_t now = bindings_.tableCall();
    std::erase_if(paths_, [now](const auto& entry) {
        return now - entry.second.tableCall > ProcessBindings::BindingGenerations;
    });
    for (const PortHolders::Holder& holder : holders)
        paths_[holder.pid] = {holder.identity, holder.path, now};
}

std::optional<std::u16string> HelperClient::PathOf(DWORD pid, std::uint64_t identity) const
{
    const std::lock_guard lock(mutex_);
    const auto told = paths_.find(pid);
    if (told == paths_.end() || told->second.identity != identity)
        return std::nullopt;
    return told->second.path;
}

bool HelperClient::EndProcess(DWORD pid, std::uint64_t identity)
{
    const std::lock_guard lock(mutex_);
    sd_bus* bus = MayAsk() ? Connection() : nullptr;
    sd_bus_message* raw = nullptr;
    if (bus == nullptr
        || sd_bus_message_new_method_call(bus, &raw, BusName, ObjectPath, Interface, EndProcessMethod) < 0)
        return false;
    const BusMessage call(raw);
    // The desktop's authentication dialog may ask the person for a password.
    if (sd_bus_message_set_allow_interactive_authorization(call.get(), 1) < 0
        || sd_bus_message_append(call.get(), "ut", pid, identity) < 0)
        return false;
    BusError error;
    sd_bus_message* replyRaw = nullptr;
    if (sd_bus_call(bus, call.get(), Microseconds(EndTimeout), error.get(), &replyRaw) < 0)
        return false;
    sd_bus_message_unref(replyRaw);
    return true;
}

}  // namespace platform::linuxos
