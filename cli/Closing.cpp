#include "Closing.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "ExitCodes.h"
#ifndef _WIN32
#include "AuthenticationAgent.h"
#endif
#include "Render.h"
#include "Terminal.h"
#include "platform/Utf8Text.h"
#include "sys/WindowsIslem.h"
#include "toolkit/SysUtils.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the ports must stay free for a wait to end, and how often it looks.
constexpr auto QuietTime = std::chrono::seconds(1);
constexpr auto LookInterval = std::chrono::milliseconds(100);

std::string PidText(std::uint32_t pid) { return std::to_string(pid); }

// The processes to end, each once, in the listing's order: the named ones,
// or all. A row whose holder could not be seen (id 0) names no process.
std::vector<std::uint32_t> Targets(const std::vector<HolderRow>& rows, const std::vector<std::uint32_t>& named)
{
    std::vector<std::uint32_t> targets;
    for (const HolderRow& row : rows) {
        const bool chosen = named.empty() || std::ranges::find(named, row.pid) != named.end();
        if (chosen && row.pid != 0 && std::ranges::find(targets, row.pid) == targets.end())
            targets.push_back(row.pid);
    }
    return targets;
}

std::string ProgramOf(const std::vector<HolderRow>& rows, std::uint32_t pid)
{
    const std::vector<HolderRow> own = RowsOf(rows, pid);
    return own.empty() ? std::string() : own.front().program;
}

// The window's questions: all rows, or one; for several named processes,
// they are shown first.
std::string Question(const std::vector<HolderRow>& rows, const std::vector<std::uint32_t>& named,
                     const std::vector<std::uint32_t>& targets)
{
    if (named.empty())
        return "Listedeki tüm uygulamalar sonlandırılsın mı?";
    if (targets.size() == 1)
        return PidText(targets[0]) + " - " + ProgramOf(rows, targets[0]) + " uygulaması sonlandırılsın mı?";
    std::string text;
    for (const std::uint32_t pid : targets)
        text += PidText(pid) + " - " + ProgramOf(rows, pid) + "\n";
    return text + "Seçilen uygulamalar sonlandırılsın mı?";
}

std::string AsciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Asks until the answer is yes or no; the end of the input is a no.
bool Confirmed(const std::string& question)
{
    for (;;) {
        WriteErr(question + " (evet/hayır) ");
        const std::optional<std::string> line = ReadLine();
        if (!line) {
            WriteErr("\n");
            return false;
        }
        const std::string answer = AsciiLower(Trimmed(*line));
        if (answer == "evet" || answer == "e" || answer == "yes" || answer == "y")
            return true;
        if (answer == "hayır" || answer == "hayir" || answer == "h" || answer == "no" || answer == "n")
            return false;
    }
}

// Ends each target; the ones the system refused (or that had gone already).
std::set<std::uint32_t> End(const std::vector<std::uint32_t>& targets)
{
    std::set<std::uint32_t> refused;
    for (const std::uint32_t pid : targets) {
        try {
            if (!KillProcessByPid(static_cast<std::int32_t>(pid)))
                refused.insert(pid);
        } catch (const toolkit::Exception&) {
            refused.insert(pid);
        }
    }
    return refused;
}

// Ends them with, where it is needed, polkit's text agent on the terminal.
std::set<std::uint32_t> EndAsked(const std::vector<std::uint32_t>& targets)
{
    if (targets.empty())
        return {};
#ifndef _WIN32
    const AuthenticationAgent agent;
#endif
    return End(targets);
}

void ReportRefused(const std::vector<HolderRow>& rows, const std::set<std::uint32_t>& refused)
{
    bool any = false;
    for (const std::uint32_t pid : refused) {
        if (RowsOf(rows, pid).empty())
            continue;  // it ended after all, by itself
        WriteErr("HATA: " + PidText(pid) + " - " + ProgramOf(rows, pid) + " uygulaması sonlandırılamadı.\n");
        any = true;
    }
#ifdef _WIN32
    if (any)
        WriteErr("qxport-cli: a process of another account or a service can only be ended when qxport-cli is run "
                 "as administrator\n");
#else
    (void)any;
#endif
}

// Lists until nothing has held the ports for QuietTime, or the time is up;
// a holder that was not listed before is named once, and left running.
std::vector<HolderRow> WaitUntilFree(const KnownApplication& application, std::vector<HolderRow> rows,
                                     const std::set<std::uint32_t>& listed, std::chrono::seconds longest)
{
    const auto deadline = Clock::now() + longest;
    auto lastHeld = Clock::now();  // the ends have just been made
    std::set<std::uint32_t> named;
    for (;;) {
        const auto now = Clock::now();
        if (!rows.empty())
            lastHeld = now;
        if ((rows.empty() && now - lastHeld >= QuietTime) || now >= deadline)
            return rows;
        for (const HolderRow& row : rows) {
            if (listed.contains(row.pid) || named.contains(row.pid))
                continue;
            named.insert(row.pid);
            WriteErr("qxport-cli: " + PidText(row.pid) + " - " + row.program + " took port " + std::to_string(row.port)
                     + "/" + row.protocol + " again" + (row.service ? " (service " + *row.service + ")" : "")
                     + "; it was not listed and is not ended\n");
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(LookInterval, deadline - now));
        rows = ListHolders(application);
    }
}

void Show(const KnownApplication& application, const std::vector<HolderRow>& rows, bool json)
{
    if (json)
        WriteOut(HoldersJson(rows));
    else if (rows.empty())
        WriteOut("Nothing holds the ports of " + platform::Utf16ToUtf8(application.Name) + ".\n");
    else
        WriteOut(HoldersTable(rows));
}

}  // namespace

int CloseHolders(const KnownApplication& application, const Arguments& arguments)
{
    const std::vector<HolderRow> rows = ListHolders(application);
    for (const std::uint32_t pid : arguments.pids) {
        if (RowsOf(rows, pid).empty()) {
            WriteErr("qxport-cli: process " + PidText(pid) + " holds none of the ports; nothing was ended\n");
            return ExitUsage;
        }
    }
    const std::vector<std::uint32_t> targets = Targets(rows, arguments.pids);
    if (!targets.empty() && !arguments.yes) {
        if (!InputIsTerminal()) {
            WriteErr("qxport-cli: no terminal to ask on; nothing was ended (--yes ends without asking)\n");
            return ExitUsage;
        }
        if (!arguments.json)
            WriteErr(HoldersTable(rows));
        if (!Confirmed(Question(rows, arguments.pids, targets))) {
            WriteErr("qxport-cli: nothing was ended\n");
            return ExitStillHeld;
        }
    }
    const std::set<std::uint32_t> refused = EndAsked(targets);
    std::vector<HolderRow> after = ListHolders(application);
    if (arguments.waitSeconds) {
        std::set<std::uint32_t> listed;
        for (const HolderRow& row : rows)
            listed.insert(row.pid);
        after = WaitUntilFree(application, std::move(after), listed, std::chrono::seconds(*arguments.waitSeconds));
    }
    ReportRefused(after, refused);
    Show(application, after, arguments.json);
    return after.empty() ? ExitSuccess : ExitStillHeld;
}
