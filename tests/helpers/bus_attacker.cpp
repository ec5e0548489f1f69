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

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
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
    return 2;
}
