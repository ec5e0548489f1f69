#pragma once
// Run-time support the program is written against: its exception family, the
// string-to-integer conversion and path splitting.

#include <QString>
#include <QStringView>

#include <cstdint>
#include <exception>
#include <string>

namespace toolkit {

// Base of the program's own exceptions: a class name and a message.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)), what_(message_.toStdString()) {}
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    const QString& Message() const { return message_; }
    const char* what() const noexcept override { return what_.c_str(); }

private:
    QString message_;
    std::string what_;
};

// A refused system call, with the system's error code.
class EOSError : public Exception {
public:
    EOSError(std::uint32_t errorCode, QString message)
        : Exception(std::move(message)), ErrorCode(errorCode) {}
    QString ClassName() const override { return QStringLiteral("EOSError"); }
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
    QString ClassName() const override { return QStringLiteral("EConvertError"); }
};

// Silent abort: the default error handling drops it.
class EAbort : public Exception {
public:
    using Exception::Exception;
    QString ClassName() const override { return QStringLiteral("EAbort"); }
};

// Class name and message of any exception, the standard library's included
// (memory exhaustion shows as EOutOfMemory).
QString ExceptionClassName(const std::exception& error);
QString ExceptionMessage(const std::exception& error);

// Decimal text, with an optional sign, to a signed 32-bit integer; anything
// else raises EConvertError.
std::int32_t StrToInt(const QString& text);

// The characters that end a path's folder part on this platform.
inline constexpr QStringView PathDelimiters = u"/";

// The part after the last delimiter, and the part up to and including it.
QString ExtractFileName(const QString& path, QStringView delimiters = PathDelimiters);
QString ExtractFilePath(const QString& path, QStringView delimiters = PathDelimiters);

}  // namespace toolkit
