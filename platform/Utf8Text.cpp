/*
 * Converts text between UTF-16 and UTF-8 and replaces anything that cannot be encoded or decoded
 * with U+FFFD. Utf16ToUtf8 combines surrogate pairs into code points and passes each one to
 * AppendCodePoint. Utf8ToUtf16 asks DecodeAt for one checked sequence at a time and splits code
 * points above U+FFFF back into surrogate pairs.
 */
#include "Utf8Text.h"

#include <utility>

namespace platform {

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Writes one to four bytes, chosen by the size of the code point. For example, U+00E9 falls in the
// two-byte range and becomes 0xC0|(0xE9>>6) = 0xC3, followed by 0x80|0x29 = 0xA9.
void AppendCodePoint(std::string& bytes, char32_t codePoint)
{
    const auto byte = [&](char32_t value) { bytes += static_cast<char>(value); };
    if (codePoint < 0x80) {
        byte(codePoint);
    } else if (codePoint < 0x800) {
        byte(0xC0 | (codePoint >> 6));
        byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        byte(0xE0 | (codePoint >> 12));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    } else {
        byte(0xF0 | (codePoint >> 18));
        byte(0x80 | ((codePoint >> 12) & 0x3F));
        byte(0x80 | ((codePoint >> 6) & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

std::string Utf16ToUtf8(std::u16string_view text)
{
    std::string bytes;
    // Every unit yields at least one byte, so this is the smallest size the result can have.
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // A pair is combined only when a low surrogate follows directly. For example, D83D
            // DE00 gives 0x10000 + (0x3D<<10) + 0x200 = U+1F600, and the extra ++i consumes the
            // low unit.
            AppendCodePoint(bytes, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendCodePoint(bytes, 0xFFFD);
        } else {
            AppendCodePoint(bytes, unit);
        }
    }
    return bytes;
}

namespace {

// The code point of the valid sequence at `bytes[i]`, and its length; 0 for none.
std::pair<char32_t, std::size_t> DecodeAt(std::string_view bytes, std::size_t i)
{
    const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[i + k]); };
    const unsigned char lead = at(0);
    // Lead bytes 0x80–0xC1 (continuation bytes and overlong two-byte forms) and 0xF5–0xFF start no
    // sequence and get length 0.
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3
                             : lead >= 0xF0 && lead < 0xF5                 ? 4
                                                                           : 0;
    if (length == 0 || i + length > bytes.size())
        return {0, 0};
    // The mask keeps the lead byte's payload bits. For 0xC3 0xA9 it gives 0xC3 & 0x1F = 3, and the
    // loop then makes (3<<6)|0x29 = U+00E9.
    char32_t codePoint = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((at(k) & 0xC0) != 0x80)
            return {0, 0};
        codePoint = (codePoint << 6) | (at(k) & 0x3F);
    }
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // This rejects overlong forms: E0 80 80 decodes to 0, which is below least[3] = 0x800. It also
    // rejects values beyond U+10FFFF and encoded surrogates.
    if (codePoint < least[length] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return {0, 0};
    return {codePoint, length};
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view bytes)
{
    std::u16string text;
    // No sequence yields more units than it has bytes (four bytes give two units, an invalid byte
    // gives one), so no reallocation occurs.
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto [codePoint, length] = DecodeAt(bytes, i);
        if (length == 0) {
            text += u'\uFFFD';
            // Skipping only one byte means a cut-off sequence such as E2 82 at the end yields two
            // U+FFFD, because 0x82 is then tested as a lead byte.
            ++i;
            continue;
        }
        if (codePoint >= 0x10000) {
            text += static_cast<char16_t>(0xD800 + ((codePoint - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(codePoint);
        }
        i += length;
    }
    return text;
}

}  // namespace platform
