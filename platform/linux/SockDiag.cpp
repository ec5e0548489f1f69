/*
 * Dumps sockets through a netlink socket-diagnostics channel. DumpSockets sends one request with a
 * fresh sequence number, then hands each received datagram to a DumpParser until it reports Done
 * or Failed. The parser walks the netlink headers of each datagram and turns each socket message
 * into a DiagSocket. It stops at NLMSG_DONE or at the first thing out of place. Ipv4View then maps
 * a finished socket onto its IPv4 view, when it has one.
 */
#include "SockDiag.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "../Ipv6Address.h"

namespace platform::linuxos {

namespace {

// One datagram of a dump is at most about 32 KiB; twice that leaves room.
constexpr std::size_t ReceiveBufferSize = 64 * 1024;
// The kernel answers at once; a silent one must not hang the caller.
constexpr timeval ReceiveTimeout{5, 0};

// Copies rather than casts, so fields are read from a byte buffer with no alignment assumed;
// callers check the size first.
template <class T>
T Read(std::span<const std::byte> bytes)
{
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// The error number that a netlink error or done message carries (negated).
int KernelError(std::span<const std::byte> payload)
{
    if (payload.size() < sizeof(int))
        return EPROTO;
    const int code = Read<int>(payload);
    // Only a negated error number between -4096 and 0, exclusive, counts: -13 gives 13, while 0, a
    // positive code or one past the range gives EPROTO.
    return code < 0 && code > -4096 ? -code : EPROTO;
}

std::uint32_t Ipv4At(const std::uint8_t* bytes)
{
    std::uint32_t address;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

// The IPv4 address an IPv6 address stands for: 0.0.0.0 for ::, a.b.c.d for
// ::ffff:a.b.c.d; none for any other.
std::optional<std::uint32_t> Ipv4Of(std::span<const std::uint8_t, 16> address)
{
    if (IsUnspecified(address))
        return 0;
    if (IsV4Mapped(address))
        return Ipv4At(address.data() + 12);
    return std::nullopt;
}

// AF_UNSPEC selects the older TCPDIAG_GETSOCK form, which answers with both families in one pass.
bool OnePass(const DumpRequest& request) { return request.family == AF_UNSPEC; }

}  // namespace

std::uint16_t AnswerType(const DumpRequest& request)
{
    return OnePass(request) ? TCPDIAG_GETSOCK : SOCK_DIAG_BY_FAMILY;
}

DumpParser::DumpParser(const DumpRequest& request, std::uint32_t sequence, std::vector<DiagSocket>& sockets)
    : answerType_(AnswerType(request)), sequence_(sequence), family_(request.family), sockets_(sockets)
{
}

DumpProgress DumpParser::Fail(int error)
{
    error_ = error;
    progress_ = DumpProgress::Failed;
    return progress_;
}

DumpProgress DumpParser::Feed(std::span<const std::byte> datagram)
{
    if (progress_ != DumpProgress::More)
        return progress_;
    if (datagram.empty())
        return Fail(EPROTO);
    while (!datagram.empty()) {
        if (datagram.size() < sizeof(nlmsghdr))
            return Fail(EPROTO);
        const auto header = Read<nlmsghdr>(datagram);
        // A message may not claim less than its own header or more than what is left of the
        // datagram.
        if (header.nlmsg_len < NLMSG_HDRLEN || header.nlmsg_len > datagram.size())
            return Fail(EPROTO);
        // A message of another request fails the whole dump rather than giving a partial list. So
        // does one the kernel marks with NLM_F_DUMP_INTR because its tables changed during the
        // dump.
        if (header.nlmsg_seq != sequence_ || (header.nlmsg_flags & NLM_F_DUMP_INTR) != 0)
            return Fail(EPROTO);
        const auto payload = datagram.subspan(NLMSG_HDRLEN, header.nlmsg_len - NLMSG_HDRLEN);
        // The step is the aligned length, clamped to what is left, so a last message without
        // trailing padding ends the loop instead of overrunning.
        datagram = datagram.subspan(std::min<std::size_t>(NLMSG_ALIGN(header.nlmsg_len), datagram.size()));
        switch (ParseMessage(header.nlmsg_type, payload)) {
        case Message::Socket:
            break;
        case Message::Last:
            // Nothing may follow the end of the dump.
            if (!datagram.empty())
                return Fail(EPROTO);
            progress_ = DumpProgress::Done;
            return progress_;
        case Message::Broken:
            return progress_;
        }
    }
    // Every message of this datagram was a socket, so more datagrams are awaited.
    return progress_;
}

DumpParser::Message DumpParser::ParseMessage(std::uint16_t type, std::span<const std::byte> payload)
{
    if (type == answerType_) {
        if (ParseSocket(payload))
            return Message::Socket;
        Fail(EPROTO);
        return Message::Broken;
    }
    switch (type) {
    // A status of 0, or no status at all, ends the dump cleanly; anything else, including a status
    // shorter than an int, becomes an error.
    case NLMSG_DONE:
        // The dump's own status follows the header; older kernels leave it out.
        if (!payload.empty() && (payload.size() < sizeof(int) || Read<int>(payload) != 0)) {
            Fail(KernelError(payload));
            return Message::Broken;
        }
        return Message::Last;
    case NLMSG_ERROR:
        Fail(KernelError(payload));
        return Message::Broken;
    default:
        Fail(EPROTO);
        return Message::Broken;
    }
}

bool DumpParser::ParseSocket(std::span<const std::byte> payload)
{
    if (payload.size() < sizeof(inet_diag_msg))
        return false;
    const auto message = Read<inet_diag_msg>(payload);
    // A one-pass dump accepts either family; otherwise only the requested one is accepted, and a
    // socket of any other family is treated as malformed.
    const bool familyAsked = family_ == AF_UNSPEC
        ? message.idiag_family == AF_INET || message.idiag_family == AF_INET6
        : message.idiag_family == family_;
    if (!familyAsked)
        return false;
    DiagSocket socket;
    socket.family = message.idiag_family;
    socket.state = message.idiag_state;
    socket.localPort = message.id.idiag_sport;
    socket.remotePort = message.id.idiag_dport;
    std::memcpy(socket.localAddress.data(), message.id.idiag_src, socket.localAddress.size());
    std::memcpy(socket.remoteAddress.data(), message.id.idiag_dst, socket.remoteAddress.size());
    socket.inode = message.idiag_inode;
    socket.uid = message.idiag_uid;

    // Attributes start after the aligned inet_diag_msg; the offset is clamped so a message of
    // exactly the minimum size leaves an empty list.
    auto attributes = payload.subspan(std::min<std::size_t>(NLMSG_ALIGN(sizeof message), payload.size()));
    while (!attributes.empty()) {
        if (attributes.size() < sizeof(nlattr))
            return false;
        const auto attribute = Read<nlattr>(attributes);
        if (attribute.nla_len < NLA_HDRLEN || attribute.nla_len > attributes.size())
            return false;
        // The kernel never sends type 0; it is what a netlink header looks like
        // when a damaged length has swallowed the messages after it.
        const int type = attribute.nla_type & NLA_TYPE_MASK;
        if (type == INET_DIAG_NONE)
            return false;
        if (type == INET_DIAG_SKV6ONLY) {
            // The one-byte flag must be present and may appear only once; a second copy fails the
            // message.
            if (attribute.nla_len < NLA_HDRLEN + 1 || socket.v6Only)
                return false;
            socket.v6Only = attributes[NLA_HDRLEN] != std::byte{0};
        }
        // Other attribute types are stepped over by their aligned length, clamped like the
        // messages.
        attributes = attributes.subspan(std::min<std::size_t>(NLA_ALIGN(attribute.nla_len), attributes.size()));
    }
    sockets_.push_back(socket);
    return true;
}

DiagChannel::DiagChannel()
    : fd_(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG))
{
    // Without a receive timeout the channel is dropped, since Receive could then block on a silent
    // kernel; the buffer is sized only for an open channel.
    if (fd_ && ::setsockopt(fd_.get(), SOL_SOCKET, SO_RCVTIMEO, &ReceiveTimeout, sizeof ReceiveTimeout) != 0)
        fd_ = UniqueFd();
    if (fd_)
        buffer_.resize(ReceiveBufferSize);
}

bool DiagChannel::RequestDump(const DumpRequest& request, std::uint32_t sequence)
{
    // The older form carries the protocol in the message type and dumps both
    // families; the newer one names protocol and family.
    struct {
        nlmsghdr header;
        union {
            inet_diag_req onePass;
            inet_diag_req_v2 byFamily;
        } body;
    } message{};
    message.header.nlmsg_type = AnswerType(request);
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.header.nlmsg_seq = sequence;
    if (OnePass(request)) {
        message.header.nlmsg_len = NLMSG_LENGTH(sizeof message.body.onePass);
        message.body.onePass.idiag_family = AF_INET;  // not looked at: this form dumps both
        message.body.onePass.idiag_states = request.states;
    } else {
        message.header.nlmsg_len = NLMSG_LENGTH(sizeof message.body.byFamily);
        message.body.byFamily.sdiag_family = request.family;
        message.body.byFamily.sdiag_protocol = request.protocol;
        message.body.byFamily.idiag_states = request.states;
    }
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    // Retried when a signal interrupts it; a short send is reported as EIO.
    do
        sent = ::sendto(fd_.get(), &message, message.header.nlmsg_len, 0,
                        reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    while (sent < 0 && errno == EINTR);
    if (sent >= 0 && static_cast<std::size_t>(sent) != message.header.nlmsg_len)
        errno = EIO;
    return sent >= 0 && static_cast<std::size_t>(sent) == message.header.nlmsg_len;
}

std::span<const std::byte> DiagChannel::Receive()
{
    sockaddr_nl sender{};
    socklen_t senderSize = sizeof sender;
    ssize_t received;
    // MSG_TRUNC makes recvfrom return the datagram's full length, so a datagram larger than the
    // buffer shows a length past its size and is refused. A timeout returns -1 with errno set and
    // yields an empty span.
    do
        received = ::recvfrom(fd_.get(), buffer_.data(), buffer_.size(), MSG_TRUNC,
                              reinterpret_cast<sockaddr*>(&sender), &senderSize);
    while (received < 0 && errno == EINTR);
    if (received < 0)
        return {};
    // Only the kernel may answer, and only in whole datagrams.
    if (sender.nl_pid != 0 || received == 0 || static_cast<std::size_t>(received) > buffer_.size()) {
        errno = EPROTO;
        return {};
    }
    // The span points into buffer_ and stays valid only until the next Receive.
    return std::span<const std::byte>(buffer_).first(static_cast<std::size_t>(received));
}

int DumpSockets(DiagChannel& channel, const DumpRequest& request, std::vector<DiagSocket>& sockets)
{
    // Shared by all channels and threads, so concurrent dumps get distinct numbers; the first is
    // 1.
    static std::atomic<std::uint32_t> lastSequence{0};
    sockets.clear();
    // A channel left closed, by its constructor or by an earlier failure, gets one more attempt
    // here.
    if (!channel.open())
        channel = DiagChannel();
    if (!channel.open())
        return errno;
    const auto fail = [&](int error) {
        sockets.clear();
        // Replacing the channel discards its socket together with any unread datagrams of this
        // dump.
        channel = DiagChannel();
        return error;
    };
    const std::uint32_t sequence = ++lastSequence;
    if (!channel.RequestDump(request, sequence))
        return fail(errno);
    DumpParser parser(request, sequence, sockets);
    for (;;) {
        const auto datagram = channel.Receive();
        if (datagram.empty())
            return fail(errno);
        switch (parser.Feed(datagram)) {
        case DumpProgress::More:
            break;
        case DumpProgress::Done:
            return 0;
        case DumpProgress::Failed:
            return fail(parser.error());
        }
    }
}

std::optional<Ipv4Socket> Ipv4View(const DiagSocket& socket)
{
    Ipv4Socket view;
    view.state = socket.state;
    view.localPort = socket.localPort;
    view.remotePort = socket.remotePort;
    view.inode = socket.inode;
    view.uid = socket.uid;
    if (socket.family == AF_INET) {
        view.localAddress = Ipv4At(socket.localAddress.data());
        view.remoteAddress = Ipv4At(socket.remoteAddress.data());
        return view;
    }
    if (socket.family != AF_INET6)
        return std::nullopt;
    // A v6-only socket cannot be bound to a mapped address, so the mapped
    // address alone proves the socket serves IPv4; for the any-address only
    // the kernel's word counts.
    const bool servesIpv4 = IsV4Mapped(socket.localAddress) ? socket.v6Only != true : socket.v6Only == false;
    const auto local = Ipv4Of(socket.localAddress);
    const auto remote = Ipv4Of(socket.remoteAddress);
    // An address that is neither :: nor mapped, such as a native IPv6 peer, has no IPv4 form and
    // drops the socket.
    if (!servesIpv4 || !local || !remote)
        return std::nullopt;
    view.localAddress = *local;
    view.remoteAddress = *remote;
    return view;
}

}  // namespace platform::linuxos
