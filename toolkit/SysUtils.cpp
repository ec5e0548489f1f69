/*
 * Builds the toolkit's exceptions for system errors and failed conversions, and gives a class name
 * and a message for any exception: the program's own, std::bad_alloc or another std::exception. It
 * also parses decimal integers and splits paths.
 */
#include "SysUtils.h"

#include <limits>
#include <new>

#include "platform/Utf8Text.h"
#include "platform/WinApi.h"

namespace toolkit {

EOSError OSError(std::uint32_t errorCode)
{
    // Code 0 gets a fixed text and no system description.
    if (errorCode == 0)
        return EOSError(0, "A call to an OS function failed");
    // The code is printed as signed, so 0x80070005 shows as -2147024891.
    return EOSError(errorCode, "System Error.  Code: " + std::to_string(static_cast<std::int32_t>(errorCode))
                                   + ".\r\n" + platform::SysErrorMessage(errorCode));
}

EOSError LastOSError() { return OSError(platform::GetLastError()); }

std::string ExceptionClassName(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->ClassName();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "EOutOfMemory";
    return "Exception";
}

std::string ExceptionMessage(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const Exception*>(&error))
        return own->Message();
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return "Out of memory";
    return error.what();
}

std::int32_t StrToInt(std::u16string_view text)
{
    const auto invalid = [&] {
        return EConvertError("'" + platform::Utf16ToUtf8(text) + "' is not a valid integer value");
    };
    std::size_t at = 0;
    const bool negative = text.starts_with(u'-');
    if (negative || text.starts_with(u'+'))
        at = 1;
    // Empty text or a lone sign is rejected, as is any non-digit, including spaces.
    if (at == text.size())
        throw invalid();
    // Accumulate as a negative number, which has the wider range.
    std::int64_t value = 0;
    for (; at < text.size(); ++at) {
        const char16_t c = text[at];
        if (c < u'0' || c > u'9')
            throw invalid();
        // "-2147483648" reaches exactly INT32_MIN and passes, while "2147483648" also reaches it
        // here but fails the max check after negation.
        value = value * 10 - (c - u'0');
        // The check runs after each digit, so long inputs fail before the 64-bit value could
        // overflow.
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
std::size_t afterLastDelimiter(std::u16string_view path, std::u16string_view delimiters)
{
    // With no delimiter this gives 0, so the whole path is the file name and the folder is empty;
    // "C:\a\b.exe" split at '\' gives "C:\a\" and "b.exe".
    const std::size_t last = path.find_last_of(delimiters);
    return last == std::u16string_view::npos ? 0 : last + 1;
}
}  // namespace

std::u16string ExtractFileName(std::u16string_view path, std::u16string_view delimiters)
{
    return std::u16string(path.substr(afterLastDelimiter(path, delimiters)));
}

std::u16string ExtractFilePath(std::u16string_view path, std::u16string_view delimiters)
{
    return std::u16string(path.substr(0, afterLastDelimiter(path, delimiters)));
}

}  // namespace toolkit
