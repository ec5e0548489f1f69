// The socket diagnostics parser against damaged answers: hand-made messages
// with one fault each, and deterministic pseudo-random damage to answers
// recorded from this machine's kernel.

#include <QtTest>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/stat.h>

#include <random>

#include "platform/linux/SockDiag.h"
#include "support/SocketChildren.h"

using namespace platform::linuxos;
using namespace sockettest;
using Bytes = std::vector<std::byte>;

namespace {

// Every hand-made message carries this sequence number, and each parser here is built with it. A
// message with any other number fails the dump, as the row built with Sequence + 1 checks.
constexpr std::uint32_t Sequence = 77;
// Tcp4 asks for TCP sockets of AF_INET alone, so an AF_INET6 socket in its answer fails the dump.
// TcpBoth asks with AF_UNSPEC and takes both families in one answer.
constexpr DumpRequest Tcp4{IPPROTO_TCP, AF_INET, 0xFFF};
constexpr DumpRequest TcpBoth{IPPROTO_TCP, AF_UNSPEC, 0xFFF};

// Copies the object's bytes as they lie in memory, padding included, in host byte order. The
// headers built this way match what the kernel of this machine sends.
template <class T>
void Append(Bytes& bytes, const T& value)
{
    const auto* raw = reinterpret_cast<const std::byte*>(&value);
    bytes.insert(bytes.end(), raw, raw + sizeof value);
}

// Grows the buffer to the next netlink alignment boundary with zero bytes, for example from 17 to
// 20 bytes. A size already aligned is left as it is.
void Pad(Bytes& bytes)
{
    bytes.resize(NLMSG_ALIGN(bytes.size()));
}

// nla_len counts the header and the data but not the padding. One data byte gives a length of 5 in
// an 8-byte attribute, which the damaged-attribute rows below rely on.
Bytes Attribute(std::uint16_t type, Bytes data)
{
    Bytes bytes;
    Append(bytes, nlattr{static_cast<std::uint16_t>(NLA_HDRLEN + data.size()), type});
    bytes.insert(bytes.end(), data.begin(), data.end());
    Pad(bytes);
    return bytes;
}

// nlmsg_len is the header plus the unpadded payload, and the padding follows it. The defaults give
// a multipart dump message with this test's sequence number and port id 0.
Bytes Message(std::uint16_t type, const Bytes& payload, std::uint32_t sequence = Sequence,
              std::uint16_t flags = NLM_F_MULTI)
{
    Bytes bytes;
    Append(bytes, nlmsghdr{static_cast<std::uint32_t>(NLMSG_HDRLEN + payload.size()), type, flags, sequence, 0});
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    Pad(bytes);
    return bytes;
}

Bytes SocketPayload(std::uint8_t family, std::uint16_t port, const Bytes& attributes = {})
{
    inet_diag_msg message{};
    message.idiag_family = family;
    message.idiag_state = 10;
    message.id.idiag_sport = htons(port);
    message.id.idiag_src[0] = htonl(0x7F000001);
    message.idiag_inode = 1000u + port;
    Bytes bytes;
    Append(bytes, message);
    bytes.insert(bytes.end(), attributes.begin(), attributes.end());
    return bytes;
}

// Ends a dump with an int status as its payload. Zero ends it well; a negative status such as
// -ENOBUFS ends it with that errno.
Bytes Done(int status = 0)
{
    Bytes payload;
    Append(payload, status);
    return Message(NLMSG_DONE, payload);
}

// Joins messages that are already padded, so that several of them share one datagram.
Bytes Concatenated(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Overwrite a length field in place, in host byte order, at an offset that need not be aligned.
// Offset 0 is nlmsg_len in a message and nla_len in an attribute.
void Poke32(Bytes& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, sizeof value); }
void Poke16(Bytes& bytes, std::size_t at, std::uint16_t value) { std::memcpy(bytes.data() + at, &value, sizeof value); }

// What the last Feed returned, the sockets the parser appended, and the errno it reports
// afterwards.
struct Outcome {
    DumpProgress progress = DumpProgress::More;
    std::vector<DiagSocket> sockets;
    int error = 0;
};

// Feeds the datagrams in order to one fresh parser. progress holds only the last Feed's result, so
// feeding a Done after a fault must still report Failed for the check to pass.
Outcome Parsed(const DumpRequest& request, const std::vector<Bytes>& datagrams)
{
    Outcome outcome;
    DumpParser parser(request, Sequence, outcome.sockets);
    for (const Bytes& datagram : datagrams)
        outcome.progress = parser.Feed(datagram);
    outcome.error = parser.error();
    return outcome;
}

// An answer of this machine's kernel, recorded datagram by datagram.
std::vector<Bytes> Recorded(const DumpRequest& request)
{
    // Asks the running kernel for a dump and keeps each raw datagram. A parser runs beside it only
    // to tell where the answer ends. An empty vector means the channel, the request or a receive
    // failed, and initTestCase rejects that.
    DiagChannel channel;
    std::vector<Bytes> datagrams;
    std::vector<DiagSocket> sockets;
    DumpParser parser(request, Sequence, sockets);
    if (!channel.open() || !channel.RequestDump(request, Sequence))
        return {};
    // The cap of 10,000 datagrams ends the loop even if the parser never reaches Done.
    for (DumpProgress progress = DumpProgress::More; progress == DumpProgress::More && datagrams.size() < 10000;) {
        const auto datagram = channel.Receive();
        if (datagram.empty())
            return {};
        datagrams.emplace_back(datagram.begin(), datagram.end());
        progress = parser.Feed(datagram);
    }
    return datagrams;
}

// Where each message of a well-formed datagram starts.
std::vector<std::size_t> MessageStarts(const Bytes& datagram)
{
    // Steps by each header's aligned length. This holds only for well-formed datagrams, since a
    // damaged length would send the walk to the wrong place.
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= datagram.size();) {
        starts.push_back(at);
        nlmsghdr header;
        std::memcpy(&header, datagram.data() + at, sizeof header);
        at += NLMSG_ALIGN(header.nlmsg_len);
    }
    return starts;
}

}  // namespace

// Tests DumpParser against hand-built messages and against kernel answers recorded once in
// initTestCase. Every later test reuses those recordings.
class SocketDiagParserTest : public QObject {
    Q_OBJECT

    // Sockets of each kind, so that the recorded answers hold them.
    std::vector<UniqueFd> sockets_;
    // Each request with the datagrams the kernel sent for it. The TcpBoth answer comes first, and
    // the recorded-answer test reads it by that position.
    std::vector<std::pair<DumpRequest, std::vector<Bytes>>> recordings_;

private slots:
    void initTestCase()
    {
        sockets_.push_back(Listener());
        sockets_.push_back(ConnectedTo(LocalPort(sockets_[0].get())));
        sockets_.push_back(BoundIpv4(SOCK_DGRAM, "127.0.0.1"));
        // Both IPv6 listeners bind the any address on port 0, so each gets a free port, and they
        // differ only in IPV6_V6ONLY.
        for (const bool v6Only : {false, true}) {
            UniqueFd socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
            const int only = v6Only;
            ::setsockopt(socket.get(), IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
            sockaddr_in6 any{};
            any.sin6_family = AF_INET6;
            ::bind(socket.get(), reinterpret_cast<sockaddr*>(&any), sizeof any);
            ::listen(socket.get(), 4);
            sockets_.push_back(std::move(socket));
        }
        for (const DumpRequest& request : {TcpBoth, Tcp4, DumpRequest{IPPROTO_TCP, AF_INET6, 0xFFF},
                                           DumpRequest{IPPROTO_UDP, AF_INET, 0xFFF}}) {
            auto datagrams = Recorded(request);
            QVERIFY(!datagrams.empty());
            recordings_.emplace_back(request, std::move(datagrams));
        }
    }

    // Finds this test's listeners in the TcpBoth recording by port and listening state. It checks
    // their family and the v6-only flag read from the attributes, and that the inode matches
    // fstat.
    void aRecordedAnswerParsesToTheSocketsOfThisTest()
    {
        const Outcome outcome = Parsed(TcpBoth, recordings_[0].second);
        QCOMPARE(outcome.progress, DumpProgress::Done);
        // DiagSocket ports stay in network byte order, so the ports looked for are converted with
        // htons first.
        const std::uint16_t listenerPort = htons(LocalPort(sockets_[0].get()));
        const std::uint16_t dualPort = htons(LocalPort(sockets_[3].get()));
        const std::uint16_t v6OnlyPort = htons(LocalPort(sockets_[4].get()));
        auto find = [&](std::uint16_t port) {
            return std::find_if(outcome.sockets.begin(), outcome.sockets.end(),
                                [&](const DiagSocket& s) { return s.localPort == port && s.state == 10; });
        };
        QVERIFY(find(listenerPort) != outcome.sockets.end());
        QCOMPARE(find(listenerPort)->family, std::uint8_t(AF_INET));
        QCOMPARE(find(dualPort)->v6Only, std::optional<bool>(false));
        QCOMPARE(find(v6OnlyPort)->v6Only, std::optional<bool>(true));
        // st_ino is narrowed to 32 bits to match the width of DiagSocket::inode.
        QCOMPARE(find(listenerPort)->inode, std::uint32_t([&] {
                     struct stat status {};
                     ::fstat(sockets_[0].get(), &status);
                     return status.st_ino;
                 }()));
    }

    // Each row damages one thing. A malformed answer fails with EPROTO; an error the kernel sends
    // is passed on as its positive errno.
    void aDamagedMessageFailsTheDump_data()
    {
        QTest::addColumn<Bytes>("datagram");
        QTest::addColumn<int>("error");
        const Bytes good = Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80));
        QTest::newRow("empty datagram") << Bytes() << EPROTO;
        QTest::newRow("shorter than a header") << Bytes(good.begin(), good.begin() + 12) << EPROTO;
        Bytes lengthTooSmall = good;
        // A length of 15 is less than the 16-byte nlmsghdr itself.
        Poke32(lengthTooSmall, 0, 15);
        QTest::newRow("length below the header") << lengthTooSmall << EPROTO;
        Bytes lengthTooLarge = good;
        Poke32(lengthTooLarge, 0, static_cast<std::uint32_t>(good.size() + 4));
        QTest::newRow("length past the datagram") << lengthTooLarge << EPROTO;
        QTest::newRow("cut in the middle") << Bytes(good.begin(), good.end() - 8) << EPROTO;
        QTest::newRow("other sequence number")
            << Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80), Sequence + 1) << EPROTO;
        QTest::newRow("dump interrupted")
            << Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80), Sequence, NLM_F_MULTI | NLM_F_DUMP_INTR)
            << EPROTO;
        QTest::newRow("unknown message type") << Message(99, SocketPayload(AF_INET, 80)) << EPROTO;
        QTest::newRow("answer of the other request form") << Message(TCPDIAG_GETSOCK, SocketPayload(AF_INET, 80))
                                                          << EPROTO;
        Bytes refused;
        // The kernel puts a negative errno in nlmsgerr, and the parser is expected to report it as
        // positive EACCES.
        Append(refused, nlmsgerr{-EACCES, {}});
        QTest::newRow("kernel error") << Message(NLMSG_ERROR, refused) << EACCES;
        Bytes strangeError;
        // INT_MIN has no positive int to turn into, so the parser must give EPROTO instead.
        Append(strangeError, nlmsgerr{std::numeric_limits<int>::min(), {}});
        QTest::newRow("kernel error out of range") << Message(NLMSG_ERROR, strangeError) << EPROTO;
        QTest::newRow("dump ended by an error") << Done(-ENOBUFS) << ENOBUFS;
        // Two bytes of status cannot hold an int, unlike a status left out entirely, which
        // wellFormedAnswersParse accepts.
        QTest::newRow("done status cut short") << Message(NLMSG_DONE, Bytes(2)) << EPROTO;
        QTest::newRow("something after done") << Concatenated({Done(), good}) << EPROTO;
        const Bytes socket = SocketPayload(AF_INET, 80);
        QTest::newRow("socket message cut short")
            << Message(SOCK_DIAG_BY_FAMILY, Bytes(socket.begin(), socket.end() - 1)) << EPROTO;
        QTest::newRow("family not asked for") << Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET6, 80)) << EPROTO;
        Bytes attributeTooShort = Attribute(INET_DIAG_SKV6ONLY, Bytes(1));
        // A length of 3 is less than the 4-byte attribute header.
        Poke16(attributeTooShort, 0, 3);
        QTest::newRow("attribute length below its header")
            << Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80, attributeTooShort)) << EPROTO;
        Bytes attributeTooLong = Attribute(INET_DIAG_SKV6ONLY, Bytes(1));
        // A length of 9 reaches past the 8-byte padded attribute, which is the end of the message.
        Poke16(attributeTooLong, 0, 9);
        QTest::newRow("attribute past the message")
            << Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80, attributeTooLong)) << EPROTO;
        QTest::newRow("v6-only flag without its byte")
            << Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80, Attribute(INET_DIAG_SKV6ONLY, {}))) << EPROTO;
        const Bytes flag = Attribute(INET_DIAG_SKV6ONLY, Bytes(1));
        QTest::newRow("v6-only flag twice")
            << Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80, Concatenated({flag, flag}))) << EPROTO;
        // The outer length covers a whole second socket message and a Done. The parser must then
        // read those bytes as attributes of the first socket, and they must fail the dump instead
        // of being skipped.
        const Bytes swallowed = Concatenated({Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 81)), Done()});
        Bytes swallowing = Message(SOCK_DIAG_BY_FAMILY, Concatenated({SocketPayload(AF_INET, 80), swallowed}));
        QTest::newRow("length that swallows the messages after it") << swallowing << EPROTO;
        Bytes halfAttribute = SocketPayload(AF_INET, 80);
        // Two extra bytes lie inside nlmsg_len, too few for a 4-byte attribute header.
        halfAttribute.resize(halfAttribute.size() + 2);
        QTest::newRow("attribute header cut short") << Message(SOCK_DIAG_BY_FAMILY, halfAttribute) << EPROTO;
    }
    // The damaged datagram sits between a good socket message and a Done. A Done after the fault
    // must not turn the result back into Done.
    void aDamagedMessageFailsTheDump()
    {
        QFETCH(Bytes, datagram);
        QFETCH(int, error);
        const Outcome outcome = Parsed(Tcp4, {Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 22)), datagram, Done()});
        QCOMPARE(outcome.progress, DumpProgress::Failed);
        QCOMPARE(outcome.error, error);
    }

    // The expected socket count: the "two datagrams" row carries three socket messages.
    void wellFormedAnswersParse_data()
    {
        QTest::addColumn<DumpRequest>("request");
        QTest::addColumn<std::vector<Bytes>>("datagrams");
        QTest::addColumn<int>("sockets");
        const Bytes v4 = Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80));
        // Type 0x7ABC with five data bytes, padded to eight, which the parser is expected to step
        // over.
        const Bytes unknownAttribute = Attribute(0x7ABC, Bytes(5));
        QTest::newRow("two datagrams") << Tcp4 << std::vector<Bytes>{Concatenated({v4, v4}), Concatenated({v4, Done()})} << 3;
        QTest::newRow("no sockets") << Tcp4 << std::vector<Bytes>{Done()} << 0;
        QTest::newRow("done without status") << Tcp4 << std::vector<Bytes>{Message(NLMSG_DONE, {})} << 0;
        QTest::newRow("unknown attribute is passed over")
            << Tcp4 << std::vector<Bytes>{Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80, unknownAttribute)), Done()}
            << 1;
        // TCPDIAG_GETSOCK messages are taken under TcpBoth, while the same type under Tcp4 fails
        // ("answer of the other request form"). Which message type is accepted therefore depends
        // on the request.
        const Bytes both = Concatenated({Message(TCPDIAG_GETSOCK, SocketPayload(AF_INET6, 80)),
                                         Message(TCPDIAG_GETSOCK, SocketPayload(AF_INET, 81))});
        QTest::newRow("one pass over both families") << TcpBoth << std::vector<Bytes>{both, Done()} << 2;
    }
    void wellFormedAnswersParse()
    {
        QFETCH(DumpRequest, request);
        QFETCH(std::vector<Bytes>, datagrams);
        QFETCH(int, sockets);
        const Outcome outcome = Parsed(request, datagrams);
        QCOMPARE(outcome.progress, DumpProgress::Done);
        QCOMPARE(int(outcome.sockets.size()), sockets);
    }

    // After Done, further input adds no socket and the result stays Done.
    void aFinishedParserTakesNoMore()
    {
        std::vector<DiagSocket> sockets;
        DumpParser parser(Tcp4, Sequence, sockets);
        QCOMPARE(parser.Feed(Done()), DumpProgress::Done);
        QCOMPARE(parser.Feed(Message(SOCK_DIAG_BY_FAMILY, SocketPayload(AF_INET, 80))), DumpProgress::Done);
        QVERIFY(sockets.empty());
    }

    // Damage to a recorded answer: a cut that splits a message fails the
    // dump; a changed byte or message length either fails it or changes at
    // most the socket of the message that holds it, never the others.
    void damagedRecordingsFailOrStayConfinedToOneSocket()
    {
        // A fixed seed, so every run applies the same damage in the same order.
        std::mt19937 random(20261215);
        // Four seconds of damage, and on a loaded machine as long as it takes
        // to reach the least counts the check needs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(4);
        int cuts = 0, changes = 0, failed = 0;
        // The smallest counts the check needs: the loop runs past four seconds until both counts
        // are reached, or until 200,000 rounds.
        const auto enough = [&] { return cuts > 100 && changes > 1000; };
        for (int round = 0; round < 200000 && (std::chrono::steady_clock::now() < deadline || !enough()); ++round) {
            const auto& [request, original] = recordings_[random() % recordings_.size()];
            const Outcome reference = Parsed(request, original);
            QCOMPARE(reference.progress, DumpProgress::Done);
            std::vector<Bytes> damaged = original;
            const std::size_t which = random() % damaged.size();
            Bytes& datagram = damaged[which];
            const auto starts = MessageStarts(datagram);
            // Sockets of the datagrams before this one.
            std::size_t socketsBefore = 0;
            for (std::size_t d = 0; d < which; ++d)
                socketsBefore += MessageStarts(original[d]).size();
            // In one round of four the datagram is cut to a random shorter length. A cut at a
            // message start drops whole messages and is left unchecked; any other cut must fail
            // the dump.
            if (random() % 4 == 0) {
                const std::size_t length = random() % datagram.size();
                datagram.resize(length);
                const Outcome outcome = Parsed(request, damaged);
                if (std::find(starts.begin(), starts.end(), length) == starts.end()) {
                    QCOMPARE(outcome.progress, DumpProgress::Failed);
                    ++cuts;
                }
                continue;
            }
            std::size_t at = random() % datagram.size();
            // In one third of the remaining rounds, a message's length is set to another message
            // start, or to that start plus the datagram's size, with 4 subtracted, nothing, or 4
            // added. For example, first 0 and a target of 96 off by +4 gives a length of 100.
            if (random() % 3 == 0) {
                // A message's length pointing at another message boundary, or just off it.
                const std::size_t first = starts[random() % starts.size()];
                const std::size_t target = starts[random() % starts.size()] + datagram.size() * (random() % 2);
                const int offBy = static_cast<int>(random() % 3) * 4 - 4;
                // The damage is counted against the message whose header was rewritten.
                at = first;
                Poke32(datagram, first, static_cast<std::uint32_t>(static_cast<int>(target - first) + offBy));
            } else {
                // Otherwise one byte anywhere gets a random value, which may equal the old one.
                datagram[at] = static_cast<std::byte>(random() % 256);
            }
            const Outcome outcome = Parsed(request, damaged);
            ++changes;
            if (outcome.progress != DumpProgress::Done) {
                ++failed;
                continue;
            }
            // upper_bound finds the first start after the changed offset, and one back is the
            // message that holds it. For example, starts {0, 96, 192} and offset 100 give message
            // 1, and adding socketsBefore makes that an index over all sockets.
            const std::size_t message = socketsBefore
                + static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1);
            // A dump that still succeeds must keep the socket count, and every socket other than
            // the changed one must compare equal to the reference.
            QCOMPARE(outcome.sockets.size(), reference.sockets.size());
            for (std::size_t i = 0; i < outcome.sockets.size(); ++i)
                if (i != message && !(outcome.sockets[i] == reference.sockets[i]))
                    QFAIL(qPrintable(QString("socket %1 changed by a byte of message %2").arg(i).arg(message)));
        }
        qInfo("%d cuts, %d changed bytes (%d failed the dump)", cuts, changes, failed);
        QVERIFY(enough());
    }

    // Each row gives a socket's family, its addresses, its v6-only state, and the IPv4 form
    // Ipv4View is expected to give, if any. IPv6 rows yield a form only for the any address marked
    // dual-stack, or for a v4-mapped pair not marked v6-only.
    void ipv4Views_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("remote");
        QTest::addColumn<int>("v6Only");  // -1: not told
        QTest::addColumn<QString>("view");  // "local remote", empty: no view
        QTest::newRow("ipv4") << AF_INET << "10.1.2.3" << "10.9.8.7" << -1 << "10.1.2.3 10.9.8.7";
        QTest::newRow("any, dual-stack") << AF_INET6 << "::" << "::" << 0 << "0.0.0.0 0.0.0.0";
        QTest::newRow("any, v6-only") << AF_INET6 << "::" << "::" << 1 << "";
        QTest::newRow("any, not told") << AF_INET6 << "::" << "::" << -1 << "";
        QTest::newRow("mapped connection") << AF_INET6 << "::ffff:127.0.0.1" << "::ffff:127.0.0.9" << -1
                                           << "127.0.0.1 127.0.0.9";
        QTest::newRow("mapped but said v6-only") << AF_INET6 << "::ffff:127.0.0.1" << "::" << 1 << "";
        QTest::newRow("mapped to a plain ipv6 peer") << AF_INET6 << "::ffff:127.0.0.1" << "2001:db8::1" << -1 << "";
        QTest::newRow("loopback ::1") << AF_INET6 << "::1" << "::" << 0 << "";
        QTest::newRow("global ipv6") << AF_INET6 << "2001:db8::5" << "::" << 0 << "";
        QTest::newRow("nearly mapped") << AF_INET6 << "::fffe:127.0.0.1" << "::" << 0 << "";
        QTest::newRow("ipv4-compatible") << AF_INET6 << "::127.0.0.1" << "::" << 0 << "";
        QTest::newRow("other family") << int(AF_UNIX) << "::" << "::" << 0 << "";
    }
    // Builds a DiagSocket from the row and checks the IPv4 form's addresses as text, and that the
    // port and inode carry over unchanged.
    void ipv4Views()
    {
        QFETCH(int, family);
        QFETCH(QString, local);
        QFETCH(QString, remote);
        QFETCH(int, v6Only);
        QFETCH(QString, view);
        DiagSocket socket;
        socket.family = static_cast<std::uint8_t>(family);
        // Every family other than AF_INET parses its text as IPv6, including the AF_UNIX row.
        const int textFamily = family == AF_INET ? AF_INET : AF_INET6;
        ::inet_pton(textFamily, local.toLatin1().constData(), socket.localAddress.data());
        ::inet_pton(textFamily, remote.toLatin1().constData(), socket.remoteAddress.data());
        // -1 leaves v6Only empty, the "not told" case, which the rows show never yields a form for
        // an IPv6 address.
        if (v6Only >= 0)
            socket.v6Only = v6Only == 1;
        socket.localPort = htons(5000);
        socket.inode = 42;
        const auto result = Ipv4View(socket);
        if (view.isEmpty()) {
            QVERIFY(!result);
            return;
        }
        QVERIFY(result);
        // Sixteen bytes hold the longest dotted IPv4 address and its terminator.
        char localText[16], remoteText[16];
        ::inet_ntop(AF_INET, &result->localAddress, localText, sizeof localText);
        ::inet_ntop(AF_INET, &result->remoteAddress, remoteText, sizeof remoteText);
        QCOMPARE(QString("%1 %2").arg(localText, remoteText), view);
        QCOMPARE(result->localPort, htons(5000));
        QCOMPARE(result->inode, 42u);
    }
};

// The test needs no GUI, so it runs under a core application object.
QTEST_GUILESS_MAIN(SocketDiagParserTest)
#include "tst_socket_diag_parser.moc"
