#pragma once
// Text the helper takes from the system (a program's path, an account's name)
// as an authentication dialog may show it. Agents show polkit's message as
// it comes: a text agent writes it to the terminal, a graphical one may read
// it as markup. So whatever a process or a name chose must reach them as
// plain, visible characters that say only what they are.

#include <cstddef>
#include <string>
#include <string_view>

// The bytes as valid UTF-8 that an agent shows as they stand:
//  - a byte that begins no well-formed UTF-8 sequence as \xNN;
//  - control characters (C0 and DEL as \xNN, C1 as \u00NN) and characters
//    that change the text's direction or show nothing (format characters,
//    line and paragraph separators, fillers) as \uNNNN;
//  - the backslash as \\, so that no name can look like an escape;
//  - &, < and > as markup's entities;
// and at most maxLength (1 or more) characters of that: a longer text keeps
// its start and its end around an ellipsis, never cutting an escape.
std::string ShownText(std::string_view bytes, std::size_t maxLength);
