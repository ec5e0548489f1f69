// The string-to-integer conversion, path splitting, UTF-16 to UTF-8 and the
// system error texts.

#include <limits>

#include "check/Check.h"
#include "platform/Utf8Text.h"
#include "platform/WinApi.h"
#include "toolkit/SysUtils.h"

using namespace toolkit;

// Rows cover leading zeros, an explicit plus sign, and both ends of the signed 32-bit range.
TEST_CASE(strToIntAcceptsSigned32BitDecimals)
{
    const struct {
        std::u16string_view text;
        std::int32_t value;
    } rows[] = {
        {u"0", 0},
        {u"4711", 4711},
        {u"007", 7},
        {u"+12", 12},
        {u"-1", -1},
        {u"2147483647", 2147483647},
        {u"-2147483648", std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [text, value] : rows) {
        // The row is named by its own input, so a failure shows which text broke.
        check::Row row(platform::Utf16ToUtf8(text));
        CHECK_EQ(StrToInt(text), value);
    }
}

TEST_CASE(strToIntRejectsEverythingElse)
{
    // Empty text, a lone sign, a leading space, trailing letters, values just past either end of
    // the range, far overflow, a hex prefix and a non-ASCII digit must all be refused.
    const std::u16string_view texts[] = {
        u"", u"-", u" 12", u"12a", u"2147483648", u"4294967295", u"-2147483649",
        u"99999999999999999999999", u"0x10", u"\u0663" /* arabic digit three */,
    };
    for (const std::u16string_view text : texts) {
        check::Row row(platform::Utf16ToUtf8(text));
        try {
            StrToInt(text);
            // FAIL throws CaseEnd, which the EConvertError handler below does not catch, so a text
            // that converts ends the case.
            FAIL("no EConvertError");
        } catch (const EConvertError& error) {
            // The message quotes the input unchanged, including the empty text.
            CHECK_EQ(error.Message(), "'" + platform::Utf16ToUtf8(text) + "' is not a valid integer value");
            CHECK_EQ(error.ClassName(), std::string("EConvertError"));
        }
    }
}

TEST_CASE(pathsSplitAfterTheLastDelimiter)
{
    // The Windows set splits on backslash and colon only, so a slash stays inside the name; the
    // Linux set splits on slash only.
    constexpr std::u16string_view windows = u"\\:";
    constexpr std::u16string_view linux = u"/";
    const struct {
        const char* name;
        std::u16string_view delimiters, path, fileName, folder;
    } rows[] = {
        {"windows full", windows, u"C:\\Tools\\App\\app.exe", u"app.exe", u"C:\\Tools\\App\\"},
        {"windows bare", windows, u"app.exe", u"app.exe", u""},
        {"windows drive", windows, u"C:app.exe", u"app.exe", u"C:"},
        {"windows slash is a name", windows, u"C:\\a/b", u"a/b", u"C:\\"},
        {"windows turkish", windows, u"D:\\Ağ Araçları\\İş.exe", u"İş.exe", u"D:\\Ağ Araçları\\"},
        {"linux full", linux, u"/opt/Tools/App/app", u"app", u"/opt/Tools/App/"},
        {"linux bare", linux, u"app", u"app", u""},
        {"linux root", linux, u"/app", u"app", u"/"},
        {"linux colon is a name", linux, u"/opt/C:app", u"C:app", u"/opt/"},
        {"linux backslash is a name", linux, u"/opt/a\\b", u"a\\b", u"/opt/"},
        {"empty", linux, u"", u"", u""},
    };
    for (const auto& r : rows) {
        check::Row row(r.name);
        CHECK_EQ(ExtractFileName(r.path, r.delimiters), r.fileName);
        CHECK_EQ(ExtractFilePath(r.path, r.delimiters), r.folder);
        // Whatever the split, the folder followed by the name must give back the whole path, the
        // empty one included.
        CHECK_EQ(ExtractFilePath(r.path, r.delimiters) + ExtractFileName(r.path, r.delimiters), r.path);
    }
}

// The overloads without delimiters use PathDelimiters, which depends on the system the test is
// built for.
TEST_CASE(pathDelimitersAreThoseOfTheSystem)
{
#ifdef _WIN32
    CHECK_EQ(PathDelimiters, std::u16string_view(u"\\:"));
    CHECK_EQ(ExtractFilePath(u"C:\\Tools\\app.exe"), std::u16string(u"C:\\Tools\\"));
    CHECK_EQ(ExtractFileName(u"C:app.exe"), std::u16string(u"app.exe"));
#else
    CHECK_EQ(PathDelimiters, std::u16string_view(u"/"));
    CHECK_EQ(ExtractFilePath(u"/opt/C:app"), std::u16string(u"/opt/"));
#endif
}

TEST_CASE(utf16BecomesUtf8)
{
    const struct {
        const char* name;
        std::u16string_view text;
        std::string_view bytes;
    } rows[] = {
        {"ascii", u"QXPort", "QXPort"},
        {"turkish", u"Bağlantı İşi", "Ba\xC4\x9Flant\xC4\xB1 \xC4\xB0\xC5\x9Fi"},
        {"three bytes", u"\u20AC", "\xE2\x82\xAC"},
        {"surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::u16string_view(u"a\xD800z", 3), "a\xEF\xBF\xBDz"},
        {"lone low surrogate", std::u16string_view(u"\xDC00", 1), "\xEF\xBF\xBD"},
        {"empty", u"", ""},
    };
    for (const auto& r : rows) {
        check::Row row(r.name);
        CHECK_EQ(platform::Utf16ToUtf8(r.text), std::string(r.bytes));
    }
}

TEST_CASE(osErrorsCarryCodeAndSystemText)
{
    // Code 0 gets a fixed message with no code number, unlike the codes in the loop.
    const EOSError none = OSError(0);
    CHECK_EQ(none.ErrorCode, 0u);
    CHECK_EQ(none.Message(), std::string("A call to an OS function failed"));
    CHECK_EQ(none.ClassName(), std::string("EOSError"));
    for (const std::uint32_t code : {5u, 87u, 122u, 126u, 54321u}) {
        check::Row row(std::to_string(code));
        const EOSError error = OSError(code);
        CHECK_EQ(error.ErrorCode, code);
        // Other codes get the code and the system text; for 54321, which has no text, the message
        // ends right after the line break.
        CHECK_EQ(error.Message(), "System Error.  Code: " + std::to_string(code) + ".\r\n"
                                      + platform::SysErrorMessage(code));
    }
}

TEST_CASE(systemErrorTextsAreTheSystemsOwnTrimmed)
{
#ifndef _WIN32
    // Linux has no texts of its own for these codes: the layer words them as Windows does.
    CHECK_EQ(platform::SysErrorMessage(5), std::string("Access is denied"));
    CHECK_EQ(platform::SysErrorMessage(87), std::string("The parameter is incorrect"));
    CHECK_EQ(platform::SysErrorMessage(122), std::string("The data area passed to a system call is too small"));
#endif
    // Each known code's text must be non-empty, fit in 255 characters of up to three bytes each,
    // and end without trailing whitespace or a full stop.
    for (const std::uint32_t code : {2u, 5u, 6u, 8u, 31u, 87u, 122u, 126u, 127u, 299u}) {
        check::Row row(std::to_string(code));
        const std::string text = platform::SysErrorMessage(code);
        CHECK(!text.empty());
        CHECK(text.size() <= 255 * 3);  // at most 255 characters, each up to three bytes here
        const unsigned char last = static_cast<unsigned char>(text.back());
        CHECK(last > ' ' && last != '.');
    }
    CHECK_EQ(platform::SysErrorMessage(54321), std::string());  // no text for a code it does not know
}
