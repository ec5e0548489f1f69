#pragma once
// The plain message box as the layers under the window see it: a UTF-8 text
// shown under the application's title. The window layer puts its box in force
// (toolkit/Forms); until one is, a message goes to standard error, so that the
// services stay usable without a window toolkit.

#include <functional>
#include <string>

namespace toolkit {

using MessageHandler = std::function<void(const std::string& text)>;

// Puts a handler in force and returns the one it replaces.
MessageHandler SetMessageHandler(MessageHandler handler);

void ShowMessage(const std::string& text);

// Puts a handler in force for the lifetime of this object.
class ScopedMessageHandler {
public:
    explicit ScopedMessageHandler(MessageHandler handler) : previous_(SetMessageHandler(std::move(handler))) {}
    ~ScopedMessageHandler() { SetMessageHandler(std::move(previous_)); }
    ScopedMessageHandler(const ScopedMessageHandler&) = delete;
    ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;

private:
    MessageHandler previous_;
};

}  // namespace toolkit
