#pragma once
// IPv6 addresses, 16 bytes in network byte order: their kinds and their text.

#include <cstdint>
#include <span>
#include <string>

namespace platform {

// ::
bool IsUnspecified(std::span<const std::uint8_t, 16> address);
// ::ffff:a.b.c.d, an IPv4 address as an IPv6 socket sees it.
bool IsV4Mapped(std::span<const std::uint8_t, 16> address);

// The recommended text form (RFC 5952): lower-case hex groups without
// leading zeros, the longest run of two or more zero groups (the first of
// equals) as "::", and a mapped address with its IPv4 part in dotted decimal
// ("::ffff:127.0.0.1").
std::string Ipv6Text(std::span<const std::uint8_t, 16> address);

}  // namespace platform
