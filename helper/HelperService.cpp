#include "HelperService.h"

#include <netinet/in.h>
#include <pwd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ShownText.h"
#include "SystemServices.h"
#include "platform/linux/HelperProtocol.h"

using namespace platform;
using namespace platform::linuxos;
using namespace platform::linuxos::helperbus;

namespace {

int AppendPorts(sd_bus_message* reply, const std::vector<std::uint16_t>& ports)
{
    return sd_bus_message_append_array(reply, 'q', ports.data(), ports.size() * sizeof(std::uint16_t));
}

// The asked sockets of a SocketHolders call, at most `most`; a negative
// error when malformed, -E2BIG when there are more.
int ReadAskedSockets(sd_bus_message* message, std::size_t most, std::vector<PortHolders::AskedSocket>& asked)
{
    int result = sd_bus_message_enter_container(message, 'a', "(qu)");
    if (result < 0)
        return result;
    PortHolders::AskedSocket socket{};
    while ((result = sd_bus_message_read(message, "(qu)", &socket.port, &socket.inode)) > 0) {
        if (asked.size() == most)
            return -E2BIG;
        asked.push_back(socket);
    }
    return result < 0 ? result : sd_bus_message_exit_container(message);
}

// An answer sent later, from a handler of the event loop: a failure to send
// it leaves the caller to its timeout, as a lost connection would.
void ReplyError(const std::shared_ptr<sd_bus_message>& call, const char* name, const std::string& text)
{
    const sd_bus_error error = SD_BUS_ERROR_MAKE_CONST(name, text.c_str());
    sd_bus_reply_method_error(call.get(), &error);
}

int SendHolders(sd_bus_message* call, const std::vector<PortHolders::Holder>& found)
{
    sd_bus_message* raw = nullptr;
    int result = sd_bus_message_new_method_return(call, &raw);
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

std::string AccountName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    char text[1024];
    if (getpwuid_r(uid, &entry, text, sizeof text, &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

// The longest texts a dialog gets from the system, in characters.
constexpr std::size_t ProgramLength = 96;
constexpr std::size_t FolderLength = 160;
constexpr std::size_t AccountLength = 64;

// What the authentication dialog tells (the action's message names them)
// and what an administrator's rules may look at: the program's file name
// and folder from its executable's path, never a name the process chose;
// everything taken from the system as ShownText makes it safe to show.
Authority::Details EndDetails(const PortHolders::Target& target, std::uint32_t pid)
{
    const std::string_view path = target.executable.path;
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
    std::string ports;
    for (const std::uint16_t port : target.ports)
        ports += (ports.empty() ? "" : ", ") + std::to_string(port);
    // Details are not translated: each message has the note in its own language.
    const bool init = target.namespaceInit;
    return {{"program", ShownText(path.substr(slash + 1), ProgramLength)},
            {"folder", ShownText(folder, FolderLength)},
            {"pid", std::to_string(pid)},
            {"account", ShownText(AccountName(target.account), AccountLength)},
            {"port", ports},
            {"namespace", init ? "; it is the first process of a pid namespace of its own, and every process "
                                 "there ends with it"
                               : ""},
            {"namespace_tr", init ? "; program kendi süreç ad alanının ilk sürecidir, oradaki bütün süreçler "
                                    "onunla birlikte kapanır"
                                  : ""}};
}

// What a process that no longer holds a port gets: the caller lists again.
void ReplyNotAHolder(const std::shared_ptr<sd_bus_message>& call, std::uint32_t pid, const std::string& why)
{
    ReplyError(call, NotAHolderError, "process " + std::to_string(pid) + " " + why);
}

}  // namespace

HelperService::HelperService(sd_bus* bus, sd_event* event, PortSet served)
    : bus_(bus), authority_(bus), accounts_(bus), waits_(event), holders_(std::move(served)),
      lastCall_(std::chrono::steady_clock::now())
{
}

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
    sd_bus_slot* object = nullptr;
    sd_bus_slot* leaving = nullptr;
    int result = sd_bus_add_object_vtable(bus_, &object, ObjectPath, Interface, table, this);
    object_.reset(object);
    if (result < 0)
        return result;
    result = sd_bus_match_signal(bus_, &leaving, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                 "org.freedesktop.DBus", "NameOwnerChanged", OnNameOwnerChanged, this);
    leaving_.reset(leaving);
    if (result >= 0)
        services_ = SystemServicePids(bus_);
    return result;
}

std::chrono::steady_clock::duration HelperService::idleFor() const
{
    if (authority_.pending() > 0 || accounts_.pending() > 0 || waits_.pending() > 0 || !confirming_.empty())
        return {};
    return std::chrono::steady_clock::now() - lastCall_;
}

int HelperService::OnServedPorts(sd_bus_message* message, void* self, sd_bus_error*)
{
    return static_cast<HelperService*>(self)->ServedPortsReply(message);
}

int HelperService::OnSocketHolders(sd_bus_message* message, void* self, sd_bus_error* error)
{
    return static_cast<HelperService*>(self)->Serve(message, error, &HelperService::SocketHoldersCall);
}

int HelperService::OnEndProcess(sd_bus_message* message, void* self, sd_bus_error* error)
{
    return static_cast<HelperService*>(self)->Serve(message, error, &HelperService::EndProcessCall);
}

// A connection that has left: its questions and its account go with it.
// polkit's name changing hands moves one of the system's own services.
int HelperService::OnNameOwnerChanged(sd_bus_message* message, void* self, sd_bus_error*)
{
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0)
        return 0;
    auto& service = *static_cast<HelperService*>(self);
    if (std::strcmp(name, "org.freedesktop.PolicyKit1") == 0)
        service.services_ = SystemServicePids(service.bus_);
    if (name[0] != ':' || newOwner[0] != '\0')
        return 0;
    service.authority_.SenderLeft(name);
    service.accounts_.SenderLeft(name);
    return 0;
}

// A call is served once the bus has told its caller's account and the
// account is within its rate.
int HelperService::Serve(sd_bus_message* message, sd_bus_error* error, Handler handler)
{
    lastCall_ = std::chrono::steady_clock::now();
    const Call call(sd_bus_message_ref(message), sd_bus_message_unref);
    auto identified = [this, call, handler](std::optional<uid_t> account) {
        lastCall_ = std::chrono::steady_clock::now();
        if (!account)
            return ReplyError(call, NotAuthorizedError, "the caller's account is not known");
        if (!limits_.Allow(*account))
            return ReplyError(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many calls: try again in a moment");
        (this->*handler)(call, *account);
    };
    if (!accounts_.Identify(message, std::move(identified)))
        return sd_bus_error_set(error, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many calls: try again in a moment");
    return 1;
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

// The protocol is looked at where the message holds it and never repeated
// (a caller may send 32 MiB of it); the sockets are read only after it.
void HelperService::SocketHoldersCall(const Call& call, uid_t account)
{
    const char* protocolName = nullptr;
    if (sd_bus_message_read(call.get(), "s", &protocolName) < 0)
        return ReplyError(call, SD_BUS_ERROR_INVALID_ARGS, "expected a protocol and (port, inode) pairs");
    const bool tcp = std::strcmp(protocolName, "tcp") == 0;
    if (!tcp && std::strcmp(protocolName, "udp") != 0)
        return ReplyError(call, SD_BUS_ERROR_INVALID_ARGS, "unknown protocol: expected tcp or udp");
    // Reading the sockets is most of a large call's cost: no more are read
    // than the account may pay for, and it pays for all it made read.
    const double left = limits_.Left(account);
    const std::size_t affordable = std::min<std::size_t>(
        MaxSocketsPerCall, (static_cast<std::size_t>(left) + 1) * CallerLimits::SocketsPerCall - 1);
    std::vector<PortHolders::AskedSocket> asked;
    if (const int read = ReadAskedSockets(call.get(), affordable, asked); read < 0) {
        if (read != -E2BIG || affordable == MaxSocketsPerCall)
            return ReplyError(call, SD_BUS_ERROR_INVALID_ARGS,
                              "expected a protocol and at most 65536 (port, inode) pairs");
        limits_.Allow(account, left);
        return ReplyError(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many sockets asked: try again in a moment");
    }
    limits_.Allow(account, static_cast<double>(asked.size() / CallerLimits::SocketsPerCall));
    const std::uint8_t protocol = tcp ? IPPROTO_TCP : IPPROTO_UDP;
    for (const PortHolders::AskedSocket& socket : asked)
        if (!holders_.served().Contains(protocol, socket.port))
            return ReplyError(call, PortNotServedError,
                              std::string(tcp ? "tcp" : "udp") + " port " + std::to_string(socket.port)
                                  + " belongs to none of the applications' profiles");
    // The window never needs to ask the person for a listing.
    auto answer = [this, call, protocol, asked = std::move(asked)](Verdict verdict) {
        AnswerHolders(call, protocol, asked, verdict);
    };
    if (!authority_.Ask(call.get(), account, {ListAction, false, true, {}}, std::move(answer)))
        ReplyError(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many questions pending");
}

void HelperService::AnswerHolders(const Call& call, std::uint8_t protocol,
                                  const std::vector<PortHolders::AskedSocket>& asked, Verdict verdict)
{
    lastCall_ = std::chrono::steady_clock::now();
    if (verdict != Verdict::Yes)
        return ReplyError(call, NotAuthorizedError, "not authorised to list the holders of these ports");
    std::vector<PortHolders::Holder> found;
    const DWORD error = holders_.Find(protocol, asked, found);
    if (error == ERROR_INSUFFICIENT_BUFFER)
        return ReplyError(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "more holders than one reply may carry");
    if (error != NO_ERROR)
        return ReplyError(call, SD_BUS_ERROR_FAILED, "the socket table could not be read");
    if (SendHolders(call.get(), found) < 0)
        ReplyError(call, SD_BUS_ERROR_FAILED, "the reply could not be made");
}

void HelperService::EndProcessCall(const Call& call, uid_t account)
{
    std::uint32_t pid = 0;
    std::uint64_t identity = 0;
    if (sd_bus_message_read(call.get(), "ut", &pid, &identity) < 0)
        return ReplyError(call, SD_BUS_ERROR_INVALID_ARGS, "expected a process id and its identity");
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX) || identity == 0)
        return ReplyError(call, SD_BUS_ERROR_INVALID_ARGS, "no process has this id and identity");
    // First whether the caller may end processes at all, without asking
    // anyone and before looking at the process, so that a caller without
    // the right gets the same answer for every pid and costs one question
    // per interval (the refusal is remembered).
    auto prechecked = [this, call, account, pid, identity](Verdict verdict) {
        Prechecked(call, account, pid, identity, verdict);
    };
    if (!authority_.Ask(call.get(), account, {EndAction, false, false, {}}, std::move(prechecked)))
        ReplyError(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many questions pending");
}

// A caller that may end once a person authenticates is asked with the
// process's details, for an endable process only: the details name the
// process, and nothing else would be ended.
void HelperService::Prechecked(const Call& call, uid_t account, std::uint32_t pid, std::uint64_t identity,
                               Verdict verdict)
{
    lastCall_ = std::chrono::steady_clock::now();
    if (verdict == Verdict::Yes)
        return End(call, pid, identity, std::nullopt);
    const bool mayAsk = sd_bus_message_get_allow_interactive_authorization(call.get()) > 0;
    const PortHolders::Target target = verdict == Verdict::Challenge && mayAsk ? Examine(pid, identity)
                                                                                 : PortHolders::Target();
    if (target.standing != PortHolders::Standing::Endable)
        return ReplyError(call, NotAuthorizedError, "not authorised to end this process");
    // The person approves the program the dialog names, and only that one.
    auto decided = [this, call, pid, identity, approved = target.executable](Verdict answer) {
        if (answer == Verdict::Yes)
            return End(call, pid, identity, approved);
        ReplyError(call, NotAuthorizedError, "not authorised to end this process");
    };
    if (!authority_.Ask(call.get(), account, {EndAction, true, false, EndDetails(target, pid)}, std::move(decided)))
        ReplyError(call, SD_BUS_ERROR_LIMITS_EXCEEDED, "too many questions pending");
}

PortHolders::Target HelperService::Examine(std::uint32_t pid, std::uint64_t identity)
{
    if (!services_) {
        PortHolders::Target refused;
        refused.standing = PortHolders::Standing::Refused;
        refused.refusal = "the bus does not tell the system's own services";
        return refused;
    }
    return holders_.Examine(pid, identity, *services_);
}

// polkit's yes may come before the bus's word that the caller has left: the
// bus answers whether it is there after all it knows. approved: the program
// the person approved in the dialog, if one did.
void HelperService::End(const Call& call, std::uint32_t pid, std::uint64_t identity,
                        const std::optional<PortHolders::Executable>& approved)
{
    lastCall_ = std::chrono::steady_clock::now();
    const std::uint64_t id = ++nextConfirming_;
    auto confirming = std::make_unique<Confirming>(Confirming{this, id, call, pid, identity, approved, nullptr});
    sd_bus_slot* slot = nullptr;
    if (sd_bus_call_method_async(bus_, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                 "NameHasOwner", OnCallerThere, confirming.get(), "s",
                                 sd_bus_message_get_sender(call.get()))
        < 0)
        return ReplyError(call, SD_BUS_ERROR_FAILED, "process " + std::to_string(pid) + " could not be ended");
    confirming->question.reset(slot);
    confirming_.emplace(id, std::move(confirming));
}

int HelperService::OnCallerThere(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    auto& confirming = *static_cast<Confirming*>(userdata);
    HelperService& service = *confirming.service;
    const auto node = service.confirming_.extract(confirming.id);
    int has = 0;
    if (!sd_bus_message_is_method_error(reply, nullptr) && sd_bus_message_read(reply, "b", &has) >= 0 && has != 0)
        service.EndNow(node.mapped()->call, node.mapped()->pid, node.mapped()->identity, node.mapped()->approved);
    return 0;
}

// The process is looked at again: it may have changed while a person decided.
void HelperService::EndNow(const Call& call, std::uint32_t pid, std::uint64_t identity,
                           const std::optional<PortHolders::Executable>& approved)
{
    lastCall_ = std::chrono::steady_clock::now();
    PortHolders::Target target = Examine(pid, identity);
    switch (target.standing) {
    case PortHolders::Standing::NoSuchProcess:
        return ReplyError(call, NoSuchProcessError, "process " + std::to_string(pid) + " is not the process named");
    case PortHolders::Standing::NotAHolder:
        return ReplyNotAHolder(call, pid, "holds no port of the applications' profiles");
    case PortHolders::Standing::Refused:
        return ReplyError(call, RefusedError,
                          "process " + std::to_string(pid) + " is never ended: " + std::string(target.refusal));
    case PortHolders::Standing::Endable:
        break;
    }
    if (approved && target.executable != *approved)
        return ReplyNotAHolder(call, pid, "runs another program than the one approved");
    switch (PortHolders::Kill(target)) {
    case PortHolders::Signal::Sent:
        if (waits_.Wait(call, std::move(target.pidfd), pid))
            return;
        break;
    case PortHolders::Signal::Gone:
        return ReplyError(call, NoSuchProcessError, "process " + std::to_string(pid) + " is not the process named");
    case PortHolders::Signal::ProgramChanged:
        return ReplyNotAHolder(call, pid, "runs another program than the one named");
    case PortHolders::Signal::Failed:
        break;
    }
    ReplyError(call, SD_BUS_ERROR_FAILED, "process " + std::to_string(pid) + " could not be ended");
}
