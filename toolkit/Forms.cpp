#include "Forms.h"

#include "Dialogs.h"
#include "SysUtils.h"
#include "platform/WinApi.h"

namespace toolkit {

QString TApplication::ExeName() const
{
    char path[4096];
    const auto length = platform::GetModuleFileNameA(nullptr, path, sizeof path);
    return QString::fromLocal8Bit(path, static_cast<qsizetype>(length));
}

void TApplication::HandleException(const std::exception& error) const
{
    if (dynamic_cast<const EAbort*>(&error))
        return;
    QString message = ExceptionMessage(error);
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
