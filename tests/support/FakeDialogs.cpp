#include "FakeDialogs.h"

#include "toolkit/Forms.h"

namespace fake {

int FakeDialogs::MessageDlg(const QString& message, toolkit::TMsgDlgType type,
                            toolkit::TMsgDlgButtons buttons, int helpContext)
{
    lastType = type;
    lastButtons = buttons;
    lastHelpContext = helpContext;
    shown.append({QStringLiteral("question"), QStringLiteral("Onay"), message});
    return decide ? decide() : answer;
}

void FakeDialogs::ShowMessage(const QString& message)
{
    shown.append({QStringLiteral("message"), toolkit::Application().Title, message});
}

void FakeDialogs::ShowError(const QString& caption, const QString& message)
{
    shown.append({QStringLiteral("error"), caption, message});
}

QStringList FakeDialogs::texts() const
{
    QStringList result;
    for (const Dialog& dialog : shown)
        result << dialog.text;
    return result;
}

}  // namespace fake
