/*
 * Implements the fake dialog host. Each call appends a kind, caption and text record to shown.
 * MessageDlg also keeps its type, buttons and help context, and returns decide's result when
 * decide is set, else answer.
 */
#include "FakeDialogs.h"

#include "toolkit/Forms.h"

namespace fake {

int FakeDialogs::MessageDlg(const std::u16string& message, toolkit::TMsgDlgType type,
                            toolkit::TMsgDlgButtons buttons, int helpContext)
{
    lastType = type;
    lastButtons = buttons;
    lastHelpContext = helpContext;
    shown.append({QStringLiteral("question"), QStringLiteral("Onay"), QString::fromStdU16String(message)});
    return decide ? decide() : answer;
}

void FakeDialogs::ShowMessage(const std::u16string& message)
{
    // A plain message takes its caption from the application title.
    shown.append({QStringLiteral("message"), QString::fromStdU16String(toolkit::Application().Title),
                  QString::fromStdU16String(message)});
}

void FakeDialogs::ShowError(const std::u16string& caption, const std::u16string& message)
{
    shown.append({QStringLiteral("error"), QString::fromStdU16String(caption), QString::fromStdU16String(message)});
}

QStringList FakeDialogs::texts() const
{
    QStringList result;
    for (const Dialog& dialog : shown)
        result << dialog.text;
    return result;
}

}  // namespace fake
