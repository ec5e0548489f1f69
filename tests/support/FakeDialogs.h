#pragma once
// Answers the program's boxes without showing them, and records what they said.

#include <QStringList>

#include <functional>

#include "toolkit/Dialogs.h"

namespace fake {

struct Dialog {
    QString kind;  // "question", "message" or "error"
    QString caption;
    QString text;
};

class FakeDialogs final : public toolkit::DialogHost {
public:
    int answer = toolkit::mrOk;  // the answer to every question
    std::function<int()> decide;  // when set, answers in place of answer
    QList<Dialog> shown;

    int MessageDlg(const std::u16string& message, toolkit::TMsgDlgType type, toolkit::TMsgDlgButtons buttons,
                   int helpContext) override;
    void ShowMessage(const std::u16string& message) override;
    void ShowError(const std::u16string& caption, const std::u16string& message) override;

    QStringList texts() const;

    // What the last question asked for.
    toolkit::TMsgDlgType lastType = toolkit::mtCustom;
    toolkit::TMsgDlgButtons lastButtons = 0;
    int lastHelpContext = -1;

private:
    toolkit::ScopedDialogHost scope_{*this};
};

}  // namespace fake
