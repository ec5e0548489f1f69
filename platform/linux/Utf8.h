#pragma once
// The kernel hands out paths as bytes, by convention UTF-8; the services want
// UTF-16.

#include <string>
#include <string_view>

namespace platform::linuxos {

// UTF-8 bytes as UTF-16. Each byte that does not begin a well-formed sequence
// (stray continuation bytes, cut sequences, overlong forms, surrogates, values
// past U+10FFFF) becomes one U+FFFD, and decoding goes on with the next byte.
std::u16string Utf8ToUtf16(std::string_view bytes);

}  // namespace platform::linuxos
