#include "SysUtils.h"

#include <limits>
#include <new>

#include "platform/WinApi.h"

namespace toolkit {

EOSError OSError(std::uint32_t errorCode)
{
    if (errorCode == 0)
        return EOSError(0, QStringLiteral("A call to an OS function failed"));
    const QString text = QString::fromStdString(platform::SysErrorMessage(errorCode));
    return EOSError(errorCode, QStringLiteral("System Error.  Code: %1.\r\n%2")
                                   .arg(static_cast<std::int32_t>(errorCode))
                                   .arg(text));
}

EOSError LastOSError() { return OSError(platform::GetLastError()); }

QString ExceptionClassName(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->ClassName();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("EOutOfMemory");
    return QStringLiteral("Exception");
}

QString ExceptionMessage(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("Out of memory");
    return QString::fromLocal8Bit(error.what());
}

std::int32_t StrToInt(const QString& text)
{
    const auto invalid = [&] {
        return EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    };
    qsizetype at = 0;
    const bool negative = text.startsWith(u'-');
    if (negative || text.startsWith(u'+'))
        at = 1;
    if (at == text.size())
        throw invalid();
    // Accumulate as a negative number, which has the wider range.
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        const QChar c = text.at(at);
        if (c < u'0' || c > u'9')
            throw invalid();
        value = value * 10 - (c.unicode() - u'0');
        if (value < std::numeric_limits<std::int32_t>::min())
            throw invalid();
    }
    if (!negative) {
        value = -value;
        if (value > std::numeric_limits<std::int32_t>::max())
            throw invalid();
    }
    return static_cast<std::int32_t>(value);
}

namespace {
qsizetype afterLastDelimiter(const QString& path, QStringView delimiters)
{
    for (qsizetype i = path.size(); i > 0; --i)
        if (delimiters.contains(path.at(i - 1)))
            return i;
    return 0;
}
}  // namespace

QString ExtractFileName(const QString& path, QStringView delimiters)
{
    return path.mid(afterLastDelimiter(path, delimiters));
}

QString ExtractFilePath(const QString& path, QStringView delimiters)
{
    return path.left(afterLastDelimiter(path, delimiters));
}

}  // namespace toolkit
