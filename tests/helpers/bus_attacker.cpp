// The calls of an account that attacks the privileged helper, for its tests.
// Run as that account; writes one line when its part is done, then keeps its
// connections until its input ends.
//   queue-socket PORT
//       Leaves a TCP listener on PORT in the bus daemon's message queue: a
//       second connection of its own that never reads gets signals until
//       the bus must queue them, then one that carries the listener; its own
//       copy is closed. "queued".
//   flood-end COUNT PID IDENTITY
//       Sends COUNT EndProcess calls at once without waiting for answers. "sent".
//   many-sockets PORT COUNT
//       Asks SocketHolders about its own listener on PORT, COUNT times in one
//       call: "answer ENTRIES MS" or "error NAME MS".
//   list-asking PORT
//       Writes "ready" and waits for a line; asks SocketHolders about its own
//       listener on PORT allowing the person to be asked, and answers as
//       many-sockets does.
//   end-and-leave PID IDENTITY
//       Writes "ready" and waits for a line; sends EndProcess allowing the
//       person to be asked, writes "sent", waits for a line and leaves the
//       bus without waiting for the answer: "left". The process stays (an
//       agent registered for it stays too).
//   ask-forever CONNECTIONS PID:IDENTITY...
//       Registers an authentication agent of its own that never answers,
//       then from each of CONNECTIONS connections sends an EndProcess call
//       allowing the person to be asked for each process named, and reads
//       what comes back until three seconds pass without an answer:
//       "pending LIMITED OTHER", the calls refused with LimitsExceeded and
//       those answered otherwise.
//   flood LISTERS ENDERS PORT PID IDENTITY
//       From LISTERS connections asks SocketHolders about its own UDP socket
//       on PORT 65,536 times a call, and from ENDERS connections sends
//       EndProcess allowing the person to be asked, each again as soon as
//       it is answered, until its input ends: "flooding", then "stopped CALLS".
//   list-every INTERVAL_MS COUNT PORT
//       Asks SocketHolders about its own UDP socket on PORT every INTERVAL_MS,
//       COUNT times: "listed WRONG P50_MS P95_MS MAX_MS", WRONG counting the
//       answers that are not its one entry.
//   huge-protocol MIB COUNT
//       Sends COUNT SocketHolders calls whose protocol is MIB MiB long, one
//       after the other: "refused NAME LONGEST", the last error's name and
//       the longest error text, in bytes.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/HelperProtocol.h"
#include "platform/linux/SdBus.h"
#include "support/SocketChildren.h"

using namespace platform::linuxos;
using namespace platform::linuxos::helperbus;

namespace {

BusConnection Connect()
{
    sd_bus* raw = nullptr;
    return BusConnection(sd_bus_open_system(&raw) >= 0 ? raw : nullptr);
}

BusMessage HelperCall(sd_bus* bus, const char* method)
{
    sd_bus_message* raw = nullptr;
    sd_bus_message_new_method_call(bus, &raw, BusName, ObjectPath, Interface, method);
    return BusMessage(raw);
}

std::uint32_t InodeOf(int fd)
{
    struct stat status {};
    return ::fstat(fd, &status) == 0 ? static_cast<std::uint32_t>(status.st_ino) : 0;
}

void WaitForInput()
{
    std::string line;
    std::getline(std::cin, line);
}

int QueueSocket(std::uint16_t port)
{
    const BusConnection sender = Connect();
    const BusConnection stuck = Connect();
    const char* stuckName = nullptr;
    if (!sender || !stuck || sd_bus_get_unique_name(stuck.get(), &stuckName) < 0)
        return 1;
    const std::vector<std::uint8_t> filler(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) {
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_signal(sender.get(), &raw, "/qxport/test", "qxport.Test", "Filler") < 0)
            return 1;
        const BusMessage signal(raw);
        if (sd_bus_message_set_destination(signal.get(), stuckName) < 0
            || sd_bus_message_append_array(signal.get(), 'y', filler.data(), filler.size()) < 0
            || sd_bus_send(sender.get(), signal.get(), nullptr) < 0)
            return 1;
    }
    sockettest::UniqueFd listener = sockettest::Listener("127.0.0.1", port);
    sd_bus_message* raw = nullptr;
    if (!listener || sd_bus_message_new_signal(sender.get(), &raw, "/qxport/test", "qxport.Test", "Socket") < 0)
        return 1;
    const BusMessage carrier(raw);
    if (sd_bus_message_set_destination(carrier.get(), stuckName) < 0
        || sd_bus_message_append(carrier.get(), "h", listener.get()) < 0
        || sd_bus_send(sender.get(), carrier.get(), nullptr) < 0 || sd_bus_flush(sender.get()) < 0)
        return 1;
    listener = sockettest::UniqueFd();
    // The bus has read everything once a call made after it is answered.
    if (sd_bus_call_method(sender.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetId", nullptr, nullptr, "")
        < 0)
        return 1;
    std::cout << "queued" << std::endl;
    WaitForInput();
    return 0;
}

int FloodEnd(int count, std::uint32_t pid, std::uint64_t identity)
{
    const BusConnection bus = Connect();
    if (!bus)
        return 1;
    for (int i = 0; i < count; ++i) {
        const BusMessage call = HelperCall(bus.get(), EndProcessMethod);
        if (!call || sd_bus_message_append(call.get(), "ut", pid, identity) < 0
            || sd_bus_send(bus.get(), call.get(), nullptr) < 0)
            return 1;
    }
    if (sd_bus_flush(bus.get()) < 0)
        return 1;
    std::cout << "sent" << std::endl;
    WaitForInput();
    return 0;
}

// Asks about its own listener on port, count times in one call, and tells the answer.
int AskAboutOwnListener(std::uint16_t port, int count, bool mayAsk)
{
    const BusConnection bus = Connect();
    const sockettest::UniqueFd listener = sockettest::Listener("127.0.0.1", port);
    const BusMessage call = bus ? HelperCall(bus.get(), SocketHoldersMethod) : BusMessage();
    if (!listener || !call || sd_bus_message_set_allow_interactive_authorization(call.get(), mayAsk) < 0
        || sd_bus_message_append(call.get(), "s", "tcp") < 0 || sd_bus_message_open_container(call.get(), 'a', "(qu)") < 0)
        return 1;
    const std::uint32_t inode = InodeOf(listener.get());
    for (int i = 0; i < count; ++i)
        if (sd_bus_message_append(call.get(), "(qu)", port, inode) < 0)
            return 1;
    if (sd_bus_message_close_container(call.get()) < 0)
        return 1;
    if (mayAsk) {
        std::cout << "ready" << std::endl;
        WaitForInput();
    }
    const auto start = std::chrono::steady_clock::now();
    BusError error;
    sd_bus_message* raw = nullptr;
    const int result = sd_bus_call(bus.get(), call.get(), 30'000'000, error.get(), &raw);
    const BusMessage reply(raw);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (result < 0) {
        std::cout << "error " << (error.name() ? error.name() : "none") << ' ' << ms << std::endl;
    } else {
        int entries = 0;
        if (sd_bus_message_enter_container(reply.get(), 'a', "(uutaq)") >= 0)
            while (sd_bus_message_skip(reply.get(), "(uutaq)") > 0)
                ++entries;
        std::cout << "answer " << entries << ' ' << ms << std::endl;
    }
    WaitForInput();
    return 0;
}

// A polkit agent for this process that is registered and then never
// read again: every authentication polkit begins with it stays unanswered.
BusConnection SilentAgent()
{
    BusConnection bus = Connect();
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The start time is the 22nd field, the 20th after the command's ")".
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    for (int i = 0; i < 20; ++i)
        rest >> field;
    const std::uint64_t startTime = std::stoull(field);
    if (!bus
        || sd_bus_call_method(bus.get(), "org.freedesktop.PolicyKit1", "/org/freedesktop/PolicyKit1/Authority",
                              "org.freedesktop.PolicyKit1.Authority", "RegisterAuthenticationAgent", nullptr,
                              nullptr, "(sa{sv})ss", "unix-process", 2, "pid", "u",
                              static_cast<std::uint32_t>(::getpid()), "start-time", "t", startTime, "C",
                              "/qxport/test/Agent")
            < 0)
        return BusConnection();
    return bus;
}

BusMessage AskingEnd(sd_bus* bus, std::uint32_t pid, std::uint64_t identity)
{
    BusMessage call = HelperCall(bus, EndProcessMethod);
    if (!call || sd_bus_message_set_allow_interactive_authorization(call.get(), 1) < 0
        || sd_bus_message_append(call.get(), "ut", pid, identity) < 0)
        return BusMessage();
    return call;
}

int AskForever(int connections, const std::vector<std::pair<std::uint32_t, std::uint64_t>>& targets)
{
    const BusConnection agent = SilentAgent();
    if (!agent)
        return 1;
    struct Counts {
        int limited = 0;
        int other = 0;
    } counts;
    const auto answered = [](sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto& counts = *static_cast<Counts*>(userdata);
        ++(sd_bus_message_is_method_error(reply, SD_BUS_ERROR_LIMITS_EXCEEDED) ? counts.limited : counts.other);
        return 0;
    };
    std::vector<BusConnection> buses;
    for (int i = 0; i < connections; ++i) {
        buses.push_back(Connect());
        for (const auto& [pid, identity] : targets) {
            const BusMessage call = buses.back() ? AskingEnd(buses.back().get(), pid, identity) : BusMessage();
            if (!call || sd_bus_call_async(buses.back().get(), nullptr, call.get(), answered, &counts, 0) < 0)
                return 1;
        }
        sd_bus_flush(buses.back().get());
    }
    // Until three seconds pass without an answer.
    auto quietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(3)) {
        const int before = counts.limited + counts.other;
        for (const BusConnection& bus : buses)
            while (sd_bus_process(bus.get(), nullptr) > 0) {
            }
        if (counts.limited + counts.other != before)
            quietSince = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::cout << "pending " << counts.limited << ' ' << counts.other << std::endl;
    WaitForInput();
    return 0;
}

BusMessage ListingCall(sd_bus* bus, const char* protocol, std::uint16_t port, std::uint32_t inode, int count)
{
    BusMessage call = HelperCall(bus, SocketHoldersMethod);
    if (!call || sd_bus_message_append(call.get(), "s", protocol) < 0
        || sd_bus_message_open_container(call.get(), 'a', "(qu)") < 0)
        return BusMessage();
    for (int i = 0; i < count; ++i)
        if (sd_bus_message_append(call.get(), "(qu)", port, inode) < 0)
            return BusMessage();
    return sd_bus_message_close_container(call.get()) < 0 ? BusMessage() : std::move(call);
}

int Flood(int listers, int enders, std::uint16_t port, std::uint32_t pid, std::uint64_t identity)
{
    const sockettest::UniqueFd listener = sockettest::BoundIpv4(SOCK_DGRAM, "127.0.0.1", port);
    if (!listener)
        return 1;
    const std::uint32_t inode = InodeOf(listener.get());
    std::atomic<bool> stop = false;
    std::atomic<long> calls = 0;
    std::vector<std::thread> threads;
    for (int i = 0; i < listers + enders; ++i)
        threads.emplace_back([&, lister = i < listers] {
            const BusConnection bus = Connect();
            while (bus && !stop) {
                const BusMessage call = lister ? ListingCall(bus.get(), "udp", port, inode, 65536)
                                               : AskingEnd(bus.get(), pid, identity);
                if (!call)
                    return;
                sd_bus_message* reply = nullptr;
                sd_bus_call(bus.get(), call.get(), 20'000'000, nullptr, &reply);
                sd_bus_message_unref(reply);
                ++calls;
            }
        });
    std::cout << "flooding" << std::endl;
    WaitForInput();
    stop = true;
    for (std::thread& thread : threads)
        thread.join();
    std::cout << "stopped " << calls << std::endl;
    return 0;
}

int ListEvery(int intervalMs, int count, std::uint16_t port)
{
    const BusConnection bus = Connect();
    const sockettest::UniqueFd listener = sockettest::BoundIpv4(SOCK_DGRAM, "127.0.0.1", port);
    if (!bus || !listener)
        return 1;
    int wrong = 0;
    std::vector<long> latencies;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const BusMessage call = ListingCall(bus.get(), "udp", port, InodeOf(listener.get()), 1);
        sd_bus_message* raw = nullptr;
        const int result = call ? sd_bus_call(bus.get(), call.get(), 20'000'000, nullptr, &raw) : -1;
        const BusMessage reply(raw);
        int entries = 0;
        if (result >= 0 && sd_bus_message_enter_container(reply.get(), 'a', "(uutaq)") >= 0)
            while (sd_bus_message_skip(reply.get(), "(uutaq)") > 0)
                ++entries;
        wrong += entries == 1 ? 0 : 1;
        const auto took = std::chrono::steady_clock::now() - start;
        latencies.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        std::this_thread::sleep_until(start + std::chrono::milliseconds(intervalMs));
    }
    std::ranges::sort(latencies);
    const auto at = [&](double share) { return latencies[static_cast<std::size_t>(share * (latencies.size() - 1))]; };
    std::cout << "listed " << wrong << ' ' << at(0.5) << ' ' << at(0.95) << ' ' << latencies.back() << std::endl;
    WaitForInput();
    return 0;
}

int HugeProtocol(int mib, int count)
{
    const BusConnection bus = Connect();
    if (!bus)
        return 1;
    const std::string protocol(static_cast<std::size_t>(mib) << 20, 'x');
    std::string name = "none";
    std::size_t longest = 0;
    for (int i = 0; i < count; ++i) {
        BusMessage call = HelperCall(bus.get(), SocketHoldersMethod);
        if (!call || sd_bus_message_append(call.get(), "sa(qu)", protocol.c_str(), 0) < 0)
            return 1;
        BusError error;
        if (sd_bus_call(bus.get(), call.get(), 20'000'000, error.get(), nullptr) >= 0)
            continue;
        name = error.name() ? error.name() : "none";
        longest = std::max(longest, error.get()->message ? std::strlen(error.get()->message) : 0);
    }
    std::cout << "refused " << name << ' ' << longest << std::endl;
    WaitForInput();
    return 0;
}

int EndAndLeave(std::uint32_t pid, std::uint64_t identity)
{
    BusConnection bus = Connect();
    if (!bus)
        return 1;
    std::cout << "ready" << std::endl;
    WaitForInput();
    const BusMessage call = HelperCall(bus.get(), EndProcessMethod);
    if (!call || sd_bus_message_set_allow_interactive_authorization(call.get(), 1) < 0
        || sd_bus_message_append(call.get(), "ut", pid, identity) < 0 || sd_bus_send(bus.get(), call.get(), nullptr) < 0
        || sd_bus_flush(bus.get()) < 0)
        return 1;
    std::cout << "sent" << std::endl;
    WaitForInput();
    bus.reset();
    std::cout << "left" << std::endl;
    WaitForInput();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const auto number = [&](std::size_t i) { return i < args.size() ? std::stoull(args[i]) : 0ull; };
    if (args.empty())
        return 2;
    if (args[0] == "queue-socket")
        return QueueSocket(static_cast<std::uint16_t>(number(1)));
    if (args[0] == "flood-end")
        return FloodEnd(static_cast<int>(number(1)), static_cast<std::uint32_t>(number(2)), number(3));
    if (args[0] == "many-sockets")
        return AskAboutOwnListener(static_cast<std::uint16_t>(number(1)), static_cast<int>(number(2)), false);
    if (args[0] == "list-asking")
        return AskAboutOwnListener(static_cast<std::uint16_t>(number(1)), 1, true);
    if (args[0] == "end-and-leave")
        return EndAndLeave(static_cast<std::uint32_t>(number(1)), number(2));
    if (args[0] == "ask-forever") {
        std::vector<std::pair<std::uint32_t, std::uint64_t>> targets;
        for (std::size_t i = 2; i < args.size(); ++i)
            targets.emplace_back(std::stoul(args[i]), std::stoull(args[i].substr(args[i].find(':') + 1)));
        return AskForever(static_cast<int>(number(1)), targets);
    }
    if (args[0] == "flood")
        return Flood(static_cast<int>(number(1)), static_cast<int>(number(2)), static_cast<std::uint16_t>(number(3)),
                     static_cast<std::uint32_t>(number(4)), number(5));
    if (args[0] == "list-every")
        return ListEvery(static_cast<int>(number(1)), static_cast<int>(number(2)), static_cast<std::uint16_t>(number(3)));
    if (args[0] == "huge-protocol")
        return HugeProtocol(static_cast<int>(number(1)), static_cast<int>(number(2)));
    return 2;
}
