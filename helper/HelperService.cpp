#include "HelperService.h"

#include <netinet/in.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/HelperProtocol.h"

using namespace platform::linuxos;
using namespace platform::linuxos::helperbus;

namespace {

int InvalidArgs(sd_bus_error* error, const std::string& text)
{
    return sd_bus_error_set(error, SD_BUS_ERROR_INVALID_ARGS, text.c_str());
}

int AppendPorts(sd_bus_message* reply, const std::vector<std::uint16_t>& ports)
{
    return sd_bus_message_append_array(reply, 'q', ports.data(), ports.size() * sizeof(std::uint16_t));
}

// The asked sockets of a SocketHolders call; a negative error when malformed.
int ReadAskedSockets(sd_bus_message* message, std::vector<PortHolders::AskedSocket>& asked)
{
    int result = sd_bus_message_enter_container(message, 'a', "(qu)");
    if (result < 0)
        return result;
    PortHolders::AskedSocket socket{};
    while ((result = sd_bus_message_read(message, "(qu)", &socket.port, &socket.inode)) > 0) {
        if (asked.size() == MaxSocketsPerCall)
            return -E2BIG;
        asked.push_back(socket);
    }
    return result < 0 ? result : sd_bus_message_exit_container(message);
}

}  // namespace

HelperService::HelperService(sd_bus* bus, PortSet served)
    : bus_(bus), authority_(bus), holders_(std::move(served)), lastCall_(std::chrono::steady_clock::now())
{
}

HelperService::~HelperService() { sd_bus_slot_unref(slot_); }

int HelperService::Publish()
{
    // Unprivileged: any account may call; polkit decides per call.
    static const sd_bus_vtable table[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD(ServedPortsMethod, "", "aqaq", OnServedPorts, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD(SocketHoldersMethod, "sa(qu)", "a(uutaq)", OnSocketHolders, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD(EndProcessMethod, "ut", "", OnEndProcess, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    return sd_bus_add_object_vtable(bus_, &slot_, ObjectPath, Interface, table, this);
}

int HelperService::OnServedPorts(sd_bus_message* message, void* self, sd_bus_error*)
{
    return static_cast<HelperService*>(self)->ServedPortsReply(message);
}

int HelperService::OnSocketHolders(sd_bus_message* message, void* self, sd_bus_error* error)
{
    return static_cast<HelperService*>(self)->SocketHoldersReply(message, error);
}

int HelperService::OnEndProcess(sd_bus_message* message, void* self, sd_bus_error* error)
{
    return static_cast<HelperService*>(self)->EndProcessReply(message, error);
}

int HelperService::ServedPortsReply(sd_bus_message* message)
{
    lastCall_ = std::chrono::steady_clock::now();
    sd_bus_message* raw = nullptr;
    int result = sd_bus_message_new_method_return(message, &raw);
    if (result < 0)
        return result;
    const BusMessage reply(raw);
    if ((result = AppendPorts(reply.get(), holders_.served().tcp)) < 0
        || (result = AppendPorts(reply.get(), holders_.served().udp)) < 0)
        return result;
    return sd_bus_send(nullptr, reply.get(), nullptr);
}

int HelperService::SocketHoldersReply(sd_bus_message* message, sd_bus_error* error)
{
    lastCall_ = std::chrono::steady_clock::now();
    const char* protocolName = nullptr;
    std::vector<PortHolders::AskedSocket> asked;
    if (sd_bus_message_read(message, "s", &protocolName) < 0 || ReadAskedSockets(message, asked) < 0)
        return InvalidArgs(error, "expected a protocol and at most 65536 (port, inode) pairs");
    const bool tcp = std::strcmp(protocolName, "tcp") == 0;
    if (!tcp && std::strcmp(protocolName, "udp") != 0)
        return InvalidArgs(error, std::string("unknown protocol \"") + protocolName + "\": expected tcp or udp");
    const std::uint8_t protocol = tcp ? IPPROTO_TCP : IPPROTO_UDP;
    for (const PortHolders::AskedSocket& socket : asked)
        if (!holders_.served().Contains(protocol, socket.port))
            return sd_bus_error_setf(error, PortNotServedError,
                                     "%s port %u belongs to none of the applications' profiles", protocolName,
                                     static_cast<unsigned>(socket.port));
    if (!authority_.Authorizes(message, ListAction, true))
        return sd_bus_error_set(error, NotAuthorizedError, "not authorised to list the holders of these ports");
    std::vector<PortHolders::Holder> found;
    if (holders_.Find(protocol, asked, found) != platform::NO_ERROR)
        return sd_bus_error_set(error, SD_BUS_ERROR_FAILED, "the socket table could not be read");

    sd_bus_message* raw = nullptr;
    int result = sd_bus_message_new_method_return(message, &raw);
    if (result < 0)
        return result;
    const BusMessage reply(raw);
    if ((result = sd_bus_message_open_container(reply.get(), 'a', "(uutaq)")) < 0)
        return result;
    for (const PortHolders::Holder& holder : found)
        if ((result = sd_bus_message_open_container(reply.get(), 'r', "uutaq")) < 0
            || (result = sd_bus_message_append(reply.get(), "uut", holder.inode, holder.pid, holder.identity)) < 0
            || (result = sd_bus_message_append_array(reply.get(), 'q', holder.path.data(),
                                                     holder.path.size() * sizeof(char16_t))) < 0
            || (result = sd_bus_message_close_container(reply.get())) < 0)
            return result;
    if ((result = sd_bus_message_close_container(reply.get())) < 0)
        return result;
    return sd_bus_send(nullptr, reply.get(), nullptr);
}

int HelperService::EndProcessReply(sd_bus_message* message, sd_bus_error* error)
{
    lastCall_ = std::chrono::steady_clock::now();
    std::uint32_t pid = 0;
    std::uint64_t identity = 0;
    if (sd_bus_message_read(message, "ut", &pid, &identity) < 0)
        return InvalidArgs(error, "expected a process id and its identity");
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX) || identity == 0)
        return InvalidArgs(error, "no process has this id and identity");
    const auto ending = holders_.End(pid, identity, [&] { return authority_.Authorizes(message, EndAction, false); });
    lastCall_ = std::chrono::steady_clock::now();
    switch (ending) {
    case PortHolders::Ending::Ended:
        return sd_bus_reply_method_return(message, "");
    case PortHolders::Ending::NoSuchProcess:
        return sd_bus_error_setf(error, NoSuchProcessError, "process %u is not the process named", pid);
    case PortHolders::Ending::NotAHolder:
        return sd_bus_error_setf(error, NotAHolderError, "process %u holds no port of the applications' profiles", pid);
    case PortHolders::Ending::Refused:
        return sd_bus_error_setf(error, RefusedError, "process %u is never ended", pid);
    case PortHolders::Ending::NotAuthorized:
        return sd_bus_error_set(error, NotAuthorizedError, "not authorised to end this process");
    case PortHolders::Ending::Failed:
        break;
    }
    return sd_bus_error_setf(error, SD_BUS_ERROR_FAILED, "process %u could not be ended", pid);
}
