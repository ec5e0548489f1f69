#pragma once
// UTF-16 to UTF-8, for the texts the layers hand on as bytes: messages and,
// on Linux, file names.

#include <string>
#include <string_view>

namespace platform {

// Each unpaired surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace platform
