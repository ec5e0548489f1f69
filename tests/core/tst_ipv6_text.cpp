// IPv6 addresses as text, and their kinds.

#include <array>

#include "check/Check.h"
#include "platform/Ipv6Address.h"
#include "support/FakeSystem.h"

using platform::Ipv6Text;

namespace {

// Packs the eight 16-bit groups into the 16 address bytes, high byte first, so 0x2001 becomes the
// bytes 0x20 then 0x01. The cast in the second store keeps only the low byte.
std::array<std::uint8_t, 16> Groups(std::array<std::uint16_t, 8> groups)
{
    std::array<std::uint8_t, 16> address{};
    for (std::size_t i = 0; i < 8; ++i) {
        address[2 * i] = static_cast<std::uint8_t>(groups[i] >> 8);
        address[2 * i + 1] = static_cast<std::uint8_t>(groups[i]);
    }
    return address;
}

}  // namespace

TEST_CASE(textIsTheRecommendedForm)
{
    const struct {
        std::array<std::uint16_t, 8> groups;
        const char* text;
    } rows[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, "::"},
        {{0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
        {{0xfe80, 0, 0, 0, 0, 0, 0, 0}, "fe80::"},
        {{0x2001, 0xdb8, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
        {{0x2001, 0xdb8, 0, 0, 1, 0, 0, 1}, "2001:db8::1:0:0:1"},     // the first of equal runs
        {{1, 0, 0, 2, 0, 0, 0, 3}, "1:0:0:2::3"},                     // the longest run
        {{1, 0, 2, 3, 4, 5, 6, 7}, "1:0:2:3:4:5:6:7"},                // one zero group stays
        {{0xABCD, 0x0ef, 0, 0, 0, 0, 0xF00, 0}, "abcd:ef::f00:0"},    // lower case, no leading zeros
        {{0, 0, 0, 0, 0, 0xffff, 0x7f00, 0x0001}, "::ffff:127.0.0.1"},
        {{0, 0, 0, 0, 0, 0xffff, 0, 0}, "::ffff:0.0.0.0"},
        {{0, 0, 0, 0, 0, 0xfffe, 0x7f00, 0x0001}, "::fffe:7f00:1"},   // not mapped
    };
    // Each row is labelled by its expected text, so a failing check names the case it belongs to.
    for (const auto& [groups, text] : rows) {
        check::Row row(text);
        CHECK_EQ(Ipv6Text(Groups(groups)), std::string(text));
    }
}

TEST_CASE(kindsOfAddress)
{
    CHECK(platform::IsUnspecified(fake::Ipv6Address("::")));
    CHECK(!platform::IsUnspecified(fake::Ipv6Address("::1")));
    CHECK(platform::IsV4Mapped(fake::Ipv6Address("::ffff:10.1.2.3")));
    CHECK(!platform::IsV4Mapped(fake::Ipv6Address("::")));
    // Group 5 holds 0xffff as in a mapped address, but the 1 in group 4 breaks the run of zeros
    // before it, so the address must not count as mapped.
    CHECK(!platform::IsV4Mapped(Groups({0, 0, 0, 0, 1, 0xffff, 0, 0})));
}
