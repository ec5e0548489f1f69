// qxport-cli.exe against the real Windows API: its output through a real
// console and through a pipe, Turkish letters intact in both; a holder of
// the test's own, in a folder with blanks and Turkish letters, listed whole
// and ended with --yes. The program is the built one, copied beside the test.

#include <windows.h>

#include <string>

#include "Child.h"
#include "check/Check.h"
#include "platform/Utf8Text.h"

namespace {

std::u16string Cli() { return winsys::OwnFolder() + u"qxport-cli.exe"; }
std::u16string ChildProgram() { return winsys::OwnFolder() + u"qxport_win_child.exe"; }

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

struct Ran {
    DWORD code = 0xFFFFFFFF;
    std::string out;  // through a pipe: the bytes written
};

// Runs the command line with its output into the handle given, or into a
// pipe that is read; input from nowhere (no console on it).
Ran Run(const std::u16string& arguments, HANDLE output = nullptr)
{
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (output == nullptr) {
        if (!::CreatePipe(&readEnd, &writeEnd, &inheritable, 0))
            return {};
        ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        output = writeEnd;
    }
    const HANDLE nowhere = ::CreateFileW(L"NUL", GENERIC_READ, 0, &inheritable, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nowhere;
    startup.hStdOutput = output;
    startup.hStdError = output;
    std::u16string line = u"\"" + Cli() + u"\" " + arguments;
    PROCESS_INFORMATION process{};
    Ran ran;
    if (::CreateProcessW(Wide(Cli()), reinterpret_cast<wchar_t*>(line.data()), nullptr, nullptr, TRUE, 0, nullptr,
                         nullptr, &startup, &process)) {
        if (writeEnd != nullptr)
            ::CloseHandle(writeEnd);
        writeEnd = nullptr;
        char buffer[4096];
        DWORD got = 0;
        while (readEnd != nullptr && ::ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
            ran.out.append(buffer, got);
        ::WaitForSingleObject(process.hProcess, 60000);
        ::GetExitCodeProcess(process.hProcess, &ran.code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    for (HANDLE handle : {readEnd, writeEnd, nowhere})
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    return ran;
}

std::string Utf8(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

}  // namespace

TEST_CASE(pipedOutputIsUtf8)
{
    const Ran ran = Run(u"list 4");
    CHECK_EQ(ran.code, 0ul);
    CHECK_EQ(ran.out.substr(0, ran.out.find('\n')),
             Utf8(u"Port  Tür  Process ID  Program Adı  Program Klasörü"));
}

// A console of the test's own: the program writes into its screen buffer,
// from which the test reads the characters back.
TEST_CASE(consoleOutputKeepsTurkishLetters)
{
    ::FreeConsole();
    CHECK(::AllocConsole());
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE screen = ::CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                      &inheritable, CONSOLE_TEXTMODE_BUFFER, nullptr);
    CHECK(screen != INVALID_HANDLE_VALUE);
    DWORD mode = 0;
    if (!::GetConsoleMode(screen, &mode))
        FAIL("no console mode, error " + std::to_string(::GetLastError()));
    // A code page in which UTF-8 bytes show as other letters (Wine keeps
    // its default one, and 437, as UTF-8): the letters must not depend on it.
    CHECK(::SetConsoleOutputCP(850));
    CHECK_EQ(::GetConsoleOutputCP(), 850u);
    const Ran ran = Run(u"list 4", screen);
    CHECK_EQ(ran.code, 0ul);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    CHECK(::GetConsoleScreenBufferInfo(screen, &info));
    std::u16string firstLine(static_cast<std::size_t>(info.dwSize.X), u' ');
    DWORD read = 0;
    CHECK(::ReadConsoleOutputCharacterW(screen, reinterpret_cast<wchar_t*>(firstLine.data()),
                                        static_cast<DWORD>(firstLine.size()), COORD{0, 0}, &read));
    firstLine.resize(firstLine.find_last_not_of(u' ') + 1);
    CHECK_EQ(firstLine, std::u16string(u"Port  Tür  Process ID  Program Adı  Program Klasörü"));
    ::CloseHandle(screen);
    ::FreeConsole();
}

// The test's own child holds Quenlor's port from a folder whose name has
// blanks and Turkish letters: the row keeps the path whole, and close
// --yes ends exactly that child.
TEST_CASE(aHolderIsListedWholeAndClosedWithYes)
{
    const winsys::TemporaryCopy copy(ChildProgram(), u"Program Ağ Klasörü ış");
    CHECK(copy.made());
    winsys::Child child(copy.path(), u"udp 16072");
    CHECK(child.waitUntilReady());
    const Ran listed = Run(u"list quenlor --json");
    CHECK_EQ(listed.code, 0ul);
    const std::u16string folder = copy.path().substr(0, copy.path().rfind(u'\\') + 1);
    std::string escaped;
    for (const char c : Utf8(folder))
        escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    const std::string row = "\"pid\": " + std::to_string(child.pid())
        + ", \"program\": \"qxport_win_child.exe\", \"folder\": \"" + escaped + "\"";
    if (listed.out.find(row) == std::string::npos)
        FAIL("the rows " + listed.out + " have no " + row);
    if (listed.out.find("\"pid\": ") != listed.out.rfind("\"pid\": "))
        FAIL("another process holds UDP 16072; it is not ours to end: " + listed.out);

    const Ran closed = Run(u"close Quenlor --yes");
    CHECK_EQ(closed.code, 0ul);
    CHECK(child.waitForEnd());
    CHECK(closed.out.find("Nothing holds the ports of Quenlor.") != std::string::npos);
}

TEST_CASE(withoutAConsoleOrYesNothingIsEnded)
{
    winsys::Child child(ChildProgram(), u"udp 16072");
    CHECK(child.waitUntilReady());
    const Ran ran = Run(u"close 4");
    CHECK_EQ(ran.code, 2ul);
    CHECK(!child.hasEnded());
}
