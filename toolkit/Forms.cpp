/*
 * Builds the one application object on first use, which puts the plain message box and the live
 * wait in force, then reports exceptions that leave handlers in an error box.
 */
#include "Forms.h"

#include "Dialogs.h"
#include "LiveWait.h"
#include "MessageSeam.h"
#include "SysUtils.h"
#include "platform/Utf8Text.h"
#include "platform/WinApi.h"

namespace toolkit {

TApplication::TApplication()
{
    SetMessageHandler([](const std::string& text) { ShowMessage(platform::Utf8ToUtf16(text)); });
    UseLiveWait();
}

std::u16string TApplication::ExeName() const
{
    std::u16string path(32768, u'\0');  // the longest path the system has
    path.resize(platform::GetModuleFileNameW(nullptr, path.data(), static_cast<platform::DWORD>(path.size())));
    return path;
}

void TApplication::HandleException(const std::exception& error) const
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    std::u16string message = platform::Utf8ToUtf16(ExceptionMessage(error));
    // A full stop is added unless the text is empty or ends in a character ordered at or below
    // '.': "Failed" becomes "Failed.", while "Failed!" and "Failed." stay as they are.
    if (!message.empty() && message.back() > u'.')
        message += u'.';
    dialogs().ShowError(Title, message);
}

TApplication& Application()
{
    static TApplication application;
    return application;
}

}  // namespace toolkit
