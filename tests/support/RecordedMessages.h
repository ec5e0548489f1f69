#pragma once
// Records the plain messages of the layers under the window instead of
// showing them, for as long as it lives.

#include <string>
#include <vector>

#include "toolkit/MessageSeam.h"

namespace fake {

struct RecordedMessages {
    std::vector<std::string> texts;
    toolkit::ScopedMessageHandler scope{[this](const std::string& text) { texts.push_back(text); }};
};

}  // namespace fake
