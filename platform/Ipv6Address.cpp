/*
 * Classifies IPv6 addresses by their bytes and writes their text by splitting the 16 bytes into
 * eight big-endian groups, finding the zero run to shorten, and printing the groups in hex with a
 * mapped address's last four bytes in decimal.
 */
#include "Ipv6Address.h"

#include <algorithm>
#include <cstdio>

namespace platform {

bool IsUnspecified(std::span<const std::uint8_t, 16> address)
{
    return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

bool IsV4Mapped(std::span<const std::uint8_t, 16> address)
{
    return std::all_of(address.begin(), address.begin() + 10, [](std::uint8_t b) { return b == 0; })
        && address[10] == 0xff && address[11] == 0xff;
}

namespace {

// The first and the end of the longest run of zero groups among the first
// count groups; empty when no run is two groups long.
std::pair<int, int> LongestZeroRun(const std::uint16_t* groups, int count)
{
    std::pair<int, int> longest{0, 0};
    // start = end + 1 steps past the nonzero group that ended a run, and the strict > keeps the
    // first of equal runs: 2001:db8:0:0:1:0:0:1 has runs at groups 2-3 and 5-6 and prints as
    // 2001:db8::1:0:0:1.
    for (int start = 0; start < count;) {
        int end = start;
        while (end < count && groups[end] == 0)
            ++end;
        if (end - start >= 2 && end - start > longest.second - longest.first)
            longest = {start, end};
        start = end + 1;
    }
    return longest;
}

}  // namespace

std::string Ipv6Text(std::span<const std::uint8_t, 16> address)
{
    const bool mapped = IsV4Mapped(address);
    const int groupCount = mapped ? 6 : 8;  // a mapped address ends in four decimal bytes
    std::uint16_t groups[8];
    for (int i = 0; i < 8; ++i)
        groups[i] = static_cast<std::uint16_t>(address[2 * i] << 8 | address[2 * i + 1]);
    const auto [runStart, runEnd] = LongestZeroRun(groups, groupCount);
    std::string text;
    char part[8];
    for (int i = 0; i < groupCount; ++i) {
        if (i == runStart && runEnd > runStart) {
            text += "::";
            // The loop's increment then lands on the first group after the run, and the separator
            // check below adds no second colon after "::".
            i = runEnd - 1;
            continue;
        }
        if (!text.empty() && text.back() != ':')
            text += ':';
        std::snprintf(part, sizeof part, "%x", groups[i]);
        text += part;
    }
    if (mapped) {
        if (text.back() != ':')
            text += ':';
        std::snprintf(part, sizeof part, "%u", address[12]);
        text += part;
        for (int i = 13; i < 16; ++i) {
            std::snprintf(part, sizeof part, ".%u", address[i]);
            text += part;
        }
    }
    return text;
}

}  // namespace platform
