#pragma once
// A small harness for the tests that also run where no Qt is at hand (the
// Windows cross-build, under Wine): named cases, checks that end their case at
// the first failure, rows of a table named in the failure they cause, and a
// main that runs every case or those named on its command line.

#include <concepts>
#include <ranges>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/Utf8Text.h"

namespace check {

using CaseBody = void (*)();

struct Registrar {
    Registrar(const char* name, CaseBody body);
};

// Ends the running case as failed.
[[noreturn]] void Fail(const char* file, int line, const std::string& what);

// Ends the running case as a known limitation of the system under test: it is
// reported as such, never as a pass, and the run ends with SkipExitCode when
// nothing failed.
[[noreturn]] void KnownLimitation(const std::string& reason);
inline constexpr int SkipExitCode = 77;

// Names the table row being checked in every failure while it lives.
class Row {
public:
    explicit Row(std::string name);
    ~Row();
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
};

template <class T>
std::string Describe(const T& value)
{
    if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
        return "u\"" + platform::Utf16ToUtf8(value) + "\"";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return "\"" + std::string(std::string_view(value)) + "\"";
    } else if constexpr (requires { value.first; value.second; }) {
        return "(" + Describe(value.first) + ", " + Describe(value.second) + ")";
    } else if constexpr (std::ranges::range<T>) {
        std::string text = "{";
        for (const auto& element : value)
            text += (text.size() > 1 ? ", " : "") + Describe(element);
        return text + "}";
    } else if constexpr (requires(std::ostream& out) { out << +value; }) {
        std::ostringstream out;
        out << +value;  // small integers as numbers
        return out.str();
    } else if constexpr (requires(std::ostream& out) { out << value; }) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else {
        return "(value)";
    }
}

}  // namespace check

#define TEST_CASE(name)                                                   \
    static void name();                                                   \
    static const check::Registrar name##Registrar(#name, &name); \
    static void name()

#define FAIL(what) check::Fail(__FILE__, __LINE__, what)

#define CHECK(condition)                                                  \
    do {                                                                  \
        if (!(condition))                                                 \
            check::Fail(__FILE__, __LINE__, "CHECK(" #condition ")");     \
    } while (false)

#define CHECK_EQ(actual, expected)                                                              \
    do {                                                                                        \
        const auto& actual_ = (actual);                                                         \
        const auto& expected_ = (expected);                                                     \
        if (!(actual_ == expected_))                                                            \
            check::Fail(__FILE__, __LINE__,                                                     \
                        #actual " == " #expected ": " + check::Describe(actual_) + " is not "  \
                            + check::Describe(expected_));                                      \
    } while (false)

#define CHECK_THROWS(ExceptionType, expression)                                                 \
    do {                                                                                        \
        bool thrown_ = false;                                                                   \
        try {                                                                                   \
            expression;                                                                         \
        } catch (const ExceptionType&) {                                                        \
            thrown_ = true;                                                                     \
        }                                                                                       \
        if (!thrown_)                                                                           \
            check::Fail(__FILE__, __LINE__, #expression " raised no " #ExceptionType);          \
    } while (false)
