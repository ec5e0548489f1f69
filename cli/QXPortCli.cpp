// The command line's main block: reads the words, runs the command, and
// turns what went wrong into the exit codes of the manual page.

#include <string>
#include <vector>

#include "Arguments.h"
#include "Closing.h"
#include "ExitCodes.h"
#include "Holders.h"
#include "Render.h"
#include "Terminal.h"
#include "sys/TcpMenSet.h"

#ifdef _WIN32
#include "platform/Utf8Text.h"
#endif

namespace {

// Without an application, writes the application table itself and touches no sockets. With one, it
// scans that application's ports, and a scan failure reaches Run as SystemNotAsked.
int Listing(const Arguments& arguments)
{
    if (!arguments.application) {
        WriteOut(arguments.json ? ApplicationsJson() : ApplicationsTable());
        return ExitSuccess;
    }
    const std::vector<HolderRow> rows = ListHolders(KnownApplications()[*arguments.application]);
    WriteOut(arguments.json ? HoldersJson(rows) : HoldersTable(rows));
    return ExitSuccess;
}

// Help and version return before InitializeTcpMenSet, so they never ask the system. List and close
// run between InitializeTcpMenSet and FinalizeTcpMenSet.
int Run(const std::vector<std::string>& words)
{
    const ParsedArguments parsed = ParseArguments(words);
    if (!parsed.arguments) {
        WriteErr("qxport-cli: " + parsed.error + "\nTry 'qxport-cli --help' for more information.\n");
        return ExitUsage;
    }
    const Arguments& arguments = *parsed.arguments;
    switch (arguments.command) {
    case Arguments::Command::Help:
        WriteOut(UsageText());
        return ExitSuccess;
    case Arguments::Command::Version:
        // QXPORT_VERSION is joined to the adjacent literals, so it must be a string literal.
        WriteOut("qxport-cli (QXPort) " QXPORT_VERSION "\n");
        return ExitSuccess;
    default:
        break;
    }
    InitializeTcpMenSet();
    // Starts as ExitNotAsked, so a SystemNotAsked caught below gives exit code 3, after
    // finalizing.
    int code = ExitNotAsked;
    try {
        // A close always has an application here, because Operands refuses close without one.
        code = arguments.command == Arguments::Command::List
            ? Listing(arguments)
            : CloseHolders(KnownApplications()[*arguments.application], arguments);
    } catch (const SystemNotAsked& failure) {
        WriteErr("qxport-cli: the system could not be asked: " + failure.reason + "\n");
    }
    FinalizeTcpMenSet();
    return code;
}

}  // namespace

#ifdef _WIN32
// The wide command line keeps every letter of every word.
int wmain(int argc, wchar_t* argv[])
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.push_back(platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(argv[i])));
    return Run(words);
}
#else
int main(int argc, char* argv[])
{
    // Skips the program's own name when there is one; with argc 0 the range is empty.
    return Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
