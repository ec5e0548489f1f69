#include "BoundedBus.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using platform::linuxos::UniqueFd;

namespace {

constexpr const char* DefaultSystemBus = "/run/dbus/system_bus_socket";
// The head of a message beyond the bound is handed on up to this size.
constexpr std::size_t MaxFieldsBytes = 64 * 1024;
constexpr std::size_t Piece = 64 * 1024;

// The socket path of the system bus's address (the one form a system bus
// has); none for any other form.
std::optional<std::string> SystemBusPath()
{
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    if (address == nullptr)
        return DefaultSystemBus;
    const std::string first = std::string(address).substr(0, std::string(address).find(';'));
    constexpr std::string_view prefix = "unix:path=";
    if (!first.starts_with(prefix))
        return std::nullopt;
    return first.substr(prefix.size(), first.find(',') - prefix.size());
}

// sd-bus makes the bus's socket non-blocking: the thread waits with poll.
bool ReadAll(int fd, void* data, std::size_t size)
{
    auto* bytes = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t got = ::read(fd, bytes, size);
        pollfd readable{fd, POLLIN, 0};
        if (got < 0 && (errno == EINTR || (errno == EAGAIN && ::poll(&readable, 1, -1) >= 0)))
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        const ssize_t put = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// Hands on (to >= 0) or drops (to < 0) size bytes, a piece at a time.
bool Pass(int from, int to, std::uint64_t size)
{
    std::vector<std::uint8_t> piece(static_cast<std::size_t>(std::min<std::uint64_t>(size, Piece)));
    while (size > 0) {
        const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(size, piece.size()));
        if (!ReadAll(from, piece.data(), now) || (to >= 0 && !WriteAll(to, piece.data(), now)))
            return false;
        size -= now;
    }
    return true;
}

std::size_t Align(std::size_t offset, std::size_t to) { return (offset + to - 1) / to * to; }

std::uint32_t Read32(const std::uint8_t* at, bool little)
{
    return little ? at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24
                  : at[3] | at[2] << 8 | at[1] << 16 | static_cast<std::uint32_t>(at[0]) << 24;
}

void Write32(std::uint8_t* at, std::uint32_t value, bool little)
{
    for (int i = 0; i < 4; ++i)
        at[little ? i : 3 - i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The header fields without the body's signature and descriptor count, so
// that they describe a message without a body; none when a field is of a
// type no header field has.
std::optional<std::vector<std::uint8_t>> FieldsWithoutBody(const std::vector<std::uint8_t>& fields, bool little)
{
    constexpr std::uint8_t Signature = 8;
    constexpr std::uint8_t UnixFds = 9;
    std::vector<std::uint8_t> kept;
    for (std::size_t at = 0; at < fields.size(); at = Align(at, 8)) {
        if (at + 4 > fields.size() || fields[at + 1] != 1)
            return std::nullopt;
        std::size_t end = at + 4;  // code, signature length, type, its end
        switch (fields[at + 2]) {
        case 'o':
        case 's':
            end = Align(end, 4) + 4;
            if (end > fields.size())
                return std::nullopt;
            end += Read32(&fields[end - 4], little) + 1;
            break;
        case 'g':
            if (end >= fields.size())
                return std::nullopt;
            end += fields[end] + 2;
            break;
        case 'u':
            end = Align(end, 4) + 4;
            break;
        default:
            return std::nullopt;
        }
        if (end > fields.size())
            return std::nullopt;
        if (fields[at] != Signature && fields[at] != UnixFds) {
            kept.resize(Align(kept.size(), 8));
            kept.insert(kept.end(), fields.begin() + static_cast<std::ptrdiff_t>(at),
                        fields.begin() + static_cast<std::ptrdiff_t>(end));
        }
        at = end;
    }
    return kept;
}

// The head of a message beyond the bound, made a message without a body; it
// is written and the rest dropped. When the head itself is too large, or
// not a message's, everything is dropped.
bool PassWithoutBody(int from, int to, std::uint8_t (&head)[16], bool little)
{
    const std::uint32_t bodySize = Read32(head + 4, little);
    const std::uint32_t fieldsSize = Read32(head + 12, little);
    const std::size_t paddedFields = Align(16 + static_cast<std::size_t>(fieldsSize), 8) - 16;
    if (fieldsSize > MaxFieldsBytes)
        return Pass(from, -1, static_cast<std::uint64_t>(paddedFields) + bodySize);
    std::vector<std::uint8_t> fields(paddedFields);
    if (!ReadAll(from, fields.data(), fields.size()) || !Pass(from, -1, bodySize))
        return false;
    fields.resize(fieldsSize);
    auto kept = FieldsWithoutBody(fields, little);
    if (!kept)
        return true;
    Write32(head + 4, 0, little);
    Write32(head + 12, static_cast<std::uint32_t>(kept->size()), little);
    kept->resize(Align(16 + kept->size(), 8) - 16);
    return WriteAll(to, head, sizeof head) && WriteAll(to, kept->data(), kept->size());
}

// The lines of the authentication pass as they are, up to the bus's "OK".
bool PassAuthentication(int from, int to)
{
    std::string line;
    while (!line.starts_with("OK ")) {
        line.clear();
        char byte = 0;
        while (!line.ends_with("\r\n")) {
            if (!ReadAll(from, &byte, 1) || line.size() > 4096)
                return false;
            line += byte;
        }
        if (!WriteAll(to, line.data(), line.size()))
            return false;
    }
    return true;
}

void PassMessages(int from, int to)
{
    if (!PassAuthentication(from, to))
        return;
    for (;;) {
        std::uint8_t head[16];
        if (!ReadAll(from, head, sizeof head))
            return;
        const bool little = head[0] == 'l';
        if ((!little && head[0] != 'B') || head[3] != 1)
            return;
        const std::uint64_t size = Align(16 + static_cast<std::size_t>(Read32(head + 12, little)), 8)
                                 + static_cast<std::uint64_t>(Read32(head + 4, little));
        const bool passed = size <= BoundedBus::MaxMessageBytes
            ? WriteAll(to, head, sizeof head) && Pass(from, to, size - sizeof head)
            : PassWithoutBody(from, to, head, little);
        if (!passed)
            return;
    }
}

}  // namespace

BoundedBus::~BoundedBus()
{
    bus_.reset();
    if (socket_)
        ::shutdown(socket_.get(), SHUT_RDWR);
    if (reader_.joinable())
        reader_.join();
}

int BoundedBus::Open()
{
    const auto path = SystemBusPath();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (!path || path->size() >= sizeof address.sun_path)
        return -EINVAL;
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    UniqueFd bus(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int pair[2];
    if (!bus || ::connect(bus.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -errno;
    UniqueFd handedOn(pair[0]);
    UniqueFd sdBusEnd(pair[1]);
    socket_ = UniqueFd(::fcntl(bus.get(), F_DUPFD_CLOEXEC, 3));
    sd_bus* raw = nullptr;
    int result = socket_ ? sd_bus_new(&raw) : -errno;
    if (result < 0)
        return result;
    bus_.reset(raw);
    // sd-bus writes to the bus's socket and reads what the thread hands on.
    if ((result = sd_bus_set_fd(raw, sdBusEnd.get(), bus.get())) < 0)
        return result;
    sdBusEnd.release();
    bus.release();
    // The helper takes no descriptors; the thread hands on bytes only.
    if ((result = sd_bus_set_bus_client(raw, 1)) < 0 || (result = sd_bus_negotiate_fds(raw, 0)) < 0)
        return result;
    reader_ = std::thread([from = socket_.get(), to = std::move(handedOn)] { PassMessages(from, to.get()); });
    return sd_bus_start(raw);
}
