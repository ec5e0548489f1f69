#include "ShownText.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Characters that show nothing or change how the text around them is laid
// out: the C1 controls, Unicode's default ignorable characters, the other
// format characters (Cf), the line and paragraph separators and the
// noncharacters of the ends of the planes that agents may meet.
constexpr std::array<std::pair<char32_t, char32_t>, 28> Invisible{{
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x115F, 0x1160},   {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},   {0x110BD, 0x110BD},
    {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    {0x0080, 0x009F},   {0xFFFE, 0xFFFF},   {0x10FFFE, 0x10FFFF},
}};

bool IsInvisible(char32_t c)
{
    return std::ranges::any_of(Invisible, [c](const auto& range) { return c >= range.first && c <= range.second; });
}

std::string Hex(std::uint32_t value, int digits)
{
    static constexpr char Digits[] = "0123456789abcdef";
    std::string text;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text += Digits[(value >> shift) & 0xF];
    return text;
}

// The well-formed UTF-8 sequence at the start of bytes (no overlong form, no
// surrogate, nothing past U+10FFFF) and its length.
std::optional<std::pair<char32_t, std::size_t>> DecodeOne(std::string_view bytes)
{
    const auto lead = static_cast<unsigned char>(bytes[0]);
    if (lead < 0x80)
        return std::pair{char32_t(lead), std::size_t{1}};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || bytes.size() < length)
        return std::nullopt;
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80)
            return std::nullopt;
        c = (c << 6) | (next & 0x3F);
    }
    static constexpr char32_t Least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < Least[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    return std::pair{c, length};
}

// How one character is shown: its own bytes, or an escape.
std::string Shown(char32_t c, std::string_view own)
{
    if (c < 0x20 || c == 0x7F)
        return "\\x" + Hex(c, 2);
    if (IsInvisible(c))
        return "\\u" + Hex(c, c > 0xFFFFF ? 6 : c > 0xFFFF ? 5 : 4);
    switch (c) {
    case '\\': return "\\\\";
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    }
    return std::string(own);
}

// A piece's length in characters: each starts with a byte that is no
// continuation byte.
std::size_t Characters(std::string_view piece)
{
    return static_cast<std::size_t>(std::ranges::count_if(piece, [](char byte) { return (byte & 0xC0) != 0x80; }));
}

}  // namespace

std::string ShownText(std::string_view bytes, std::size_t maxLength)
{
    std::vector<std::string> pieces;
    std::size_t length = 0;
    while (!bytes.empty()) {
        const auto decoded = DecodeOne(bytes);
        const std::size_t used = decoded ? decoded->second : 1;
        pieces.push_back(decoded ? Shown(decoded->first, bytes.substr(0, used))
                                 : "\\x" + Hex(static_cast<unsigned char>(bytes[0]), 2));
        length += Characters(pieces.back());
        bytes.remove_prefix(used);
    }
    std::string text;
    if (length <= maxLength) {
        for (const std::string& piece : pieces)
            text += piece;
        return text;
    }
    // Whole pieces from both ends, the start's share first, around the ellipsis.
    const std::size_t room = maxLength > 0 ? maxLength - 1 : 0;
    std::size_t head = 0, headLength = 0;
    while (head < pieces.size() && headLength + Characters(pieces[head]) <= (room + 1) / 2)
        headLength += Characters(pieces[head++]);
    std::size_t tail = pieces.size(), tailLength = 0;
    while (tail > head && headLength + tailLength + Characters(pieces[tail - 1]) <= room)
        tailLength += Characters(pieces[--tail]);
    for (std::size_t i = 0; i < head; ++i)
        text += pieces[i];
    text += "\u2026";
    for (std::size_t i = tail; i < pieces.size(); ++i)
        text += pieces[i];
    return text;
}
