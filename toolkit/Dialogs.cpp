/*
 * Sends every box to the host of the innermost live ScopedDialogHost, and to the toolkit's own
 * boxes when no scope is alive.
 */
#include "Dialogs.h"

namespace toolkit {

namespace {
DialogHost* current = nullptr;
}  // namespace

DialogHost& dialogs() { return current != nullptr ? *current : SystemDialogs(); }

// Scopes nest: the destructor restores the host this one replaced, so scopes must end in reverse
// order.
ScopedDialogHost::ScopedDialogHost(DialogHost& host) : previous_(current) { current = &host; }
ScopedDialogHost::~ScopedDialogHost() { current = previous_; }

int MessageDlg(const std::u16string& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext)
{
    return dialogs().MessageDlg(message, type, buttons, helpContext);
}

void ShowMessage(const std::u16string& message) { dialogs().ShowMessage(message); }

}  // namespace toolkit
