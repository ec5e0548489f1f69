#pragma once
// The application object: its title, its executable's path, and the default
// handling of an exception that leaves an event handler.

#include "LiveWait.h"
#include "platform/CommandScope.h"

#include <exception>
#include <string>
#include <utility>

namespace toolkit {

class TApplication {
public:
    // Puts the plain message box in force for the layers under the window.
    TApplication();

    // Readies the toolkit for the window (its style, its controls' classes).
    // Runs before the first form is created; each toolkit's folder defines it.
    void Initialize() const;

    std::u16string Title;

    // Full path of the running executable.
    std::u16string ExeName() const;

    // Reports an exception the way an unhandled one is reported: an error box
    // under the title; EAbort is dropped.
    void HandleException(const std::exception& error) const;

    // Runs an event handler as one command (platform/CommandScope.h); what
    // it throws goes to HandleException. While another handler waits for a
    // decision (LiveWait.h), it does not run: the window takes no input then.
    template <class Handler>
    void Guard(Handler&& handler) const
    {
        if (InLiveWait())
            return;
        const platform::CommandScope command;
        try {
            std::forward<Handler>(handler)();
        } catch (const std::exception& error) {
            HandleException(error);
        }
    }
};

TApplication& Application();

}  // namespace toolkit
