#include "Forms.h"

#include "Dialogs.h"
#include "LiveWait.h"
#include "MessageSeam.h"
#include "SysUtils.h"
#include "WindowStyle.h"
#include "platform/WinApi.h"

#include <QApplication>

namespace toolkit {

TApplication::TApplication()
{
    SetMessageHandler([](const std::string& text) { ShowMessage(QString::fromStdString(text)); });
    UseLiveWait();
}

void TApplication::Initialize() const
{
    QApplication::setStyle(new WindowStyle(QApplication::style()->name()));
}

QString TApplication::ExeName() const
{
    std::u16string path(32768, u'\0');  // the longest path the system has
    path.resize(platform::GetModuleFileNameW(nullptr, path.data(), static_cast<platform::DWORD>(path.size())));
    return QString::fromStdU16String(path);
}

void TApplication::HandleException(const std::exception& error) const
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    QString message = QString::fromStdString(ExceptionMessage(error));
    if (!message.isEmpty() && message.back() > u'.')
        message += u'.';
    dialogs().ShowError(Title, message);
}

TApplication& Application()
{
    static TApplication application;
    return application;
}

}  // namespace toolkit
