#pragma once
// One command of the person's: what the window does for one click, from the
// handler's start to its return. What the person decided once during a
// command stands for the rest of it: a dismissed authentication is not
// asked again for the next process of the same "close all".
//
// The window's toolkit opens a scope around every event handler; a scope
// opened inside another belongs to the outer one's command.

#include <cstdint>

namespace platform {

class CommandScope {
public:
    CommandScope();
    ~CommandScope();
    CommandScope(const CommandScope&) = delete;
    CommandScope& operator=(const CommandScope&) = delete;

    // The command in progress, numbered from 1; 0 outside every command.
    static std::uint64_t Current();
};

}  // namespace platform
