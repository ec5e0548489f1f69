#pragma once
// The command line's words, read as GNU programs read theirs: a command,
// its operand and options in any order, long options with their value as
// the next word or after "=", "--" ending the options.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Arguments {
    enum class Command { Help, Version, List, Close } command = Command::Help;
    std::optional<std::size_t> application;  // index in the application table
    std::vector<std::uint32_t> pids;         // --pid, in the order given, each once
    bool yes = false;
    bool json = false;
    std::optional<unsigned> waitSeconds;
};

// The arguments, or the reason they are not valid.
struct ParsedArguments {
    std::optional<Arguments> arguments;
    std::string error;
};

ParsedArguments ParseArguments(const std::vector<std::string>& words);

// What --help prints.
std::string UsageText();
