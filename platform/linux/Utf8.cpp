/*
 * Converts UTF-8 bytes to UTF-16 text. Each position either starts a well-formed sequence, which
 * DecodeSequence decodes and AppendUtf16 writes as one unit or a surrogate pair, or yields U+FFFD
 * and advances one byte.
 */
#include "Utf8.h"

namespace platform::linuxos {

namespace {

constexpr char16_t ReplacementCharacter = u'\uFFFD';

struct Sequence {
    std::size_t length;  // 0: no well-formed sequence here
    char32_t codePoint;
};

constexpr Sequence NoSequence{0, 0};

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The well-formed sequence at the start of bytes, if there is one.
Sequence DecodeSequence(std::string_view bytes)
{
    // bytes is never empty here, since Utf8ToUtf16 calls this only while bytes remain.
    const auto lead = static_cast<unsigned char>(bytes.front());
    if (lead < 0x80)
        return {1, lead};
    std::size_t length = 0;
    char32_t codePoint = 0;
    char32_t smallest = 0;  // below it the form is overlong
    if ((lead & 0xE0) == 0xC0) {
        // E.g. C3 A9: 0x03 << 6 | 0x29 = 0xE9, which is at least 0x80, so the length is 2.
        length = 2, codePoint = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, codePoint = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, codePoint = lead & 0x07, smallest = 0x10000;
    } else {
        return NoSequence;
    }
    if (bytes.size() < length)
        return NoSequence;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (!IsContinuation(byte))
            return NoSequence;
        codePoint = codePoint << 6 | (byte & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // Overlong forms (C0 80 gives 0, below 0x80), surrogates and values past U+10FFFF all count as
    // malformed.
    if (codePoint < smallest || surrogate || codePoint > 0x10FFFF)
        return NoSequence;
    return {length, codePoint};
}

void AppendUtf16(std::u16string& text, char32_t codePoint)
{
    if (codePoint < 0x10000) {
        text.push_back(static_cast<char16_t>(codePoint));
        return;
    }
    const char32_t offset = codePoint - 0x10000;
    // E.g. U+1F600: offset 0xF600 gives 0xD83D, then 0xDE00.
    text.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
    text.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view bytes)
{
    std::u16string text;
    // A sequence of n bytes never gives more than n units, so this bound always suffices.
    text.reserve(bytes.size());
    while (!bytes.empty()) {
        const Sequence sequence = DecodeSequence(bytes);
        if (sequence.length == 0) {
            text.push_back(ReplacementCharacter);
            // Skipping only the lead lets a following valid byte start its own sequence.
            bytes.remove_prefix(1);
        } else {
            AppendUtf16(text, sequence.codePoint);
            bytes.remove_prefix(sequence.length);
        }
    }
    return text;
}

}  // namespace platform::linuxos
