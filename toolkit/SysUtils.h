#pragma once
// Run-time support the program is written against: its exception family, the
// string-to-integer conversion and path splitting. Free of any window
// toolkit: texts are UTF-8 in std::string, or UTF-16 where the system's are.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace toolkit {

// Base of the program's own exceptions: a class name and a message.
class Exception : public std::exception {
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    virtual std::string ClassName() const { return "Exception"; }
    const std::string& Message() const { return message_; }
    const char* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

// A refused system call, with the system's error code.
class EOSError : public Exception {
public:
    EOSError(std::uint32_t errorCode, std::string message)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    std::string ClassName() const override { return "EOSError"; }
    const std::uint32_t ErrorCode;
};

// The EOSError for a code, with the system's description of it.
EOSError OSError(std::uint32_t errorCode);
// The EOSError for the calling thread's last error.
EOSError LastOSError();

// A text that is no valid number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EConvertError"; }
};

// Silent abort: the default error handling drops it.
class EAbort : public Exception {
public:
    using Exception::Exception;
    std::string ClassName() const override { return "EAbort"; }
};

// Class name and message of any exception, the standard library's included
// (memory exhaustion shows as EOutOfMemory).
std::string ExceptionClassName(const std::exception& error);
std::string ExceptionMessage(const std::exception& error);

// Decimal text, with an optional sign, to a signed 32-bit integer; anything
// else raises EConvertError.
std::int32_t StrToInt(std::u16string_view text);

// The characters that end a path's folder part on this platform.
#ifdef _WIN32
inline constexpr std::u16string_view PathDelimiters = u"\\:";
#else
inline constexpr std::u16string_view PathDelimiters = u"/";
#endif

// The part after the last delimiter, and the part up to and including it.
std::u16string ExtractFileName(std::u16string_view path, std::u16string_view delimiters = PathDelimiters);
std::u16string ExtractFilePath(std::u16string_view path, std::u16string_view delimiters = PathDelimiters);

}  // namespace toolkit
