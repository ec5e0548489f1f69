/*
 * Holds one process-wide handler, created empty on first use; ShowMessage calls it, or prints the
 * text to standard error while it is empty.
 */
#include "MessageSeam.h"

#include <cstdio>

namespace toolkit {

namespace {
MessageHandler& handlerInForce()
{
    static MessageHandler handler;
    return handler;
}
}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler)
{
    MessageHandler previous = std::move(handlerInForce());
    handlerInForce() = std::move(handler);
    return previous;
}

void ShowMessage(const std::string& text)
{
    if (const MessageHandler& handler = handlerInForce())
        handler(text);
    else
        std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace toolkit
