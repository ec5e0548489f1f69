#pragma once
// UTF-16 to UTF-8 and back, for the texts the layers hand on as bytes:
// messages and, on Linux, file names.

#include <string>
#include <string_view>

namespace platform {

// Each unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// Each byte that starts no valid sequence becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view bytes);

}  // namespace platform
