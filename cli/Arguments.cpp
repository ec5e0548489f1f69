/*
 * Turns the command line's words into an Arguments value or an error message. ParseArguments
 * builds a one-shot Reader over the words. Read walks them once, sends each option to Option, and
 * collects the operands. Option may take the next word as its value through the cursor next_,
 * which it shares with Read. Operands then settles the command and checks which options fit it.
 * Every failed check stores its message through Fail and ends the read, so only the first error is
 * reported.
 */
#include "Arguments.h"

#include <algorithm>
#include <charconv>

#include "sys/Applications.h"

namespace {

// Parses the whole text as a base-10 number within [lowest, highest]. The result is nullopt for an
// empty text, a leading character from_chars refuses (such as '+' or a space), trailing
// characters, overflow, or a value out of range. For example, "12s" stops at 's', so last != end,
// and "86401" with highest 86400 is refused.
template <class Number>
std::optional<Number> Decimal(std::string_view text, Number lowest, Number highest)
{
    Number value{};
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || last != end || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

// The longest wait taken: a day.
constexpr unsigned LongestWait = 86400;

// Keeps a reference to the words, so it must not outlive them.
class Reader {
public:
    explicit Reader(const std::vector<std::string>& words) : words_(words) {}

    // Options and operands may be mixed in any order. A lone "-" and every word after "--" are
    // kept as operands. The first bad option ends the read before the operands are looked at.
    ParsedArguments Read()
    {
        std::vector<std::string> operands;
        bool optionsEnded = false;
        for (next_ = 0; next_ < words_.size();) {
            const std::string& word = words_[next_++];
            if (optionsEnded || word == "-" || !word.starts_with("-"))
                operands.push_back(word);
            else if (word == "--")
                optionsEnded = true;
            else if (!Option(word))
                return Failed();
        }
        if (!Operands(operands))
            return Failed();
        return {arguments_, {}};
    }

private:
    ParsedArguments Failed() const { return {std::nullopt, error_}; }

    // Always returns false, so a check can end with return Fail(...).
    bool Fail(std::string error)
    {
        error_ = std::move(error);
        return false;
    }

    // The option's value: after "=" in the word, else the next word.
    std::optional<std::string> Value(const std::string& name, const std::optional<std::string>& attached)
    {
        // A value after "=" is used even when empty, so "--wait=" reaches Decimal and is refused
        // there.
        if (attached)
            return attached;
        // The next word is taken whatever it looks like. In "--pid --yes" the value is "--yes",
        // which then fails as a process id.
        if (next_ < words_.size())
            return words_[next_++];
        Fail("option '--" + name + "' requires an argument");
        return std::nullopt;
    }

    bool Option(const std::string& word)
    {
        if (!word.starts_with("--"))
            return Fail("invalid option -- '" + word.substr(1) + "'");
        const auto equals = word.find('=');
        // For "--wait=5", equals is 6, so the name is the four characters from index 2, "wait",
        // and the attached value is "5". Without "=", the name runs to the end of the word.
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const std::optional<std::string> attached =
            equals == std::string::npos ? std::nullopt : std::optional(word.substr(equals + 1));
        const bool takesValue = name == "pid" || name == "wait";
        // Only pid and wait take values, so "--bogus=1" fails here with this message rather than
        // as an unrecognized option.
        if (!takesValue && attached)
            return Fail("option '--" + name + "' doesn't allow an argument");
        // Help and version are only noted here; Operands gives them precedence.
        if (name == "help" || name == "version") {
            help_ = help_ || name == "help";
            version_ = version_ || name == "version";
            return true;
        }
        if (name == "yes" || name == "json") {
            (name == "yes" ? arguments_.yes : arguments_.json) = true;
            return true;
        }
        if (!takesValue)
            return Fail("unrecognized option '" + word + "'");
        const std::optional<std::string> value = Value(name, attached);
        if (!value)
            return false;
        if (name == "pid") {
            // Zero is refused. A repeated id is kept once, in the order first given.
            const auto pid = Decimal<std::uint32_t>(*value, 1, 0xFFFFFFFFu);
            if (!pid)
                return Fail("invalid process id '" + *value + "'");
            if (std::ranges::find(arguments_.pids, *pid) == arguments_.pids.end())
                arguments_.pids.push_back(*pid);
            return true;
        }
        // A repeated --wait replaces the earlier value. A failed parse leaves waitSeconds empty
        // before the error is returned. "--wait 0" is valid and still counts as given.
        arguments_.waitSeconds = Decimal<unsigned>(*value, 0, LongestWait);
        return arguments_.waitSeconds ? true : Fail("invalid number of seconds '" + *value + "'");
    }

    bool Operands(const std::vector<std::string>& operands)
    {
        using Command = Arguments::Command;
        // Help wins over version, and either one skips the operand checks, so "--help frobnicate"
        // prints help rather than an error.
        if (help_ || version_) {
            arguments_.command = help_ ? Command::Help : Command::Version;
            return true;
        }
        if (operands.empty())
            return Fail("missing command");
        const std::string& command = operands[0];
        if (command != "list" && command != "close")
            return Fail("unknown command '" + command + "'");
        arguments_.command = command == "list" ? Command::List : Command::Close;
        // The error names the first extra word: in "list a b c" that is "b".
        if (operands.size() > 2)
            return Fail("extra operand '" + operands[2] + "'");
        if (operands.size() == 2) {
            arguments_.application = ApplicationIndex(operands[1]);
            if (!arguments_.application)
                return Fail("unknown application '" + operands[1] + "'");
        } else if (arguments_.command == Command::Close) {
            return Fail("missing application after 'close'");
        }
        // waitSeconds is tested for presence, so even "--wait 0" is refused with list; --json is
        // allowed with both commands.
        if (arguments_.command == Command::List && (arguments_.yes || !arguments_.pids.empty() || arguments_.waitSeconds))
            return Fail("'--yes', '--pid' and '--wait' go with 'close' only");
        return true;
    }

    const std::vector<std::string>& words_;
    std::size_t next_ = 0;
    Arguments arguments_;
    bool help_ = false;
    bool version_ = false;
    std::string error_;
};

}  // namespace

ParsedArguments ParseArguments(const std::vector<std::string>& words) { return Reader(words).Read(); }

std::string UsageText()
{
    return "Usage: qxport-cli list [APP] [--json]\n"
           "  or:  qxport-cli close APP [--pid PID]... [--yes] [--wait SECONDS] [--json]\n"
           "List the processes that hold the fixed local TCP and UDP ports of one of\n"
           "seven applications, and end them.\n"
           "\n"
           "  list             the applications, numbered, with their ports\n"
           "  list APP         the holders of APP's ports: port, protocol, process id,\n"
           "                   program name, program folder, and the system service\n"
           "                   a holder runs for, where one does\n"
           "  close APP        end every holder of APP's ports, after a question on\n"
           "                   the terminal, then list what still holds them\n"
           "\n"
           "APP is an application's name, in any case, or its number.\n"
           "\n"
           "      --pid PID    end only this listed holder (may be given again)\n"
           "      --yes        end without asking\n"
           "      --wait SECONDS  after ending, wait at most SECONDS until no process\n"
           "                   has held the ports for one second\n"
           "      --json       write one JSON document instead of a table\n"
           "      --help       display this help and exit\n"
           "      --version    output version information and exit\n"
           "\n"
           "Exit status: 0 success; 1 a port is still held after 'close';\n"
           "2 wrong usage, an unlisted process id, or a question without a terminal;\n"
           "3 the system could not be asked.\n";
}
