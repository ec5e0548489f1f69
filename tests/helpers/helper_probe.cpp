// The lookups and the close command of an unprivileged account, for the tests
// of the privileged helper. Reads one command per line and answers each with
// one line:
//   tcp PORT | udp PORT   the port's owners: "rows" and " PID:PATH" per item,
//                         the path's blanks, controls and backslashes as \xNN
//   end PID               KillProcessByPid: "true", "false" or "EOSError CODE"

#include <iostream>
#include <sstream>
#include <string>

#include "platform/Utf8Text.h"
#include "sys/TcpMenSet.h"
#include "sys/WindowsIslem.h"
#include "toolkit/SysUtils.h"

namespace {

// A path as one word of a line, whatever its file names hold.
std::string Word(const std::string& path)
{
    std::string word;
    for (const char byte : path) {
        const auto value = static_cast<unsigned char>(byte);
        if (value > ' ' && value != 0x7f && value != '\\') {
            word += byte;
            continue;
        }
        static constexpr char Digits[] = "0123456789abcdef";
        word += {'\\', 'x', Digits[value >> 4], Digits[value & 0xf]};
    }
    return word;
}

template <class List>
std::string Rows(const List& list)
{
    std::string line = "rows";
    for (int i = 0; i < list.Count; ++i)
        line += " " + std::to_string(list.Items[i].ProcessId) + ":" + Word(platform::Utf16ToUtf8(list.Items[i].ProgramPath));
    return line;
}

std::string End(std::int32_t pid)
{
    try {
        return KillProcessByPid(pid) ? "true" : "false";
    } catch (const toolkit::EOSError& error) {
        return "EOSError " + std::to_string(error.ErrorCode);
    }
}

}  // namespace

int main()
{
    InitializeTcpMenSet();
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        long long number = 0;
        words >> command >> number;
        if (command == "tcp") {
            TCP_PROGRAM_LISTE_TYPE list;
            GetTcpPortOwners(static_cast<std::uint16_t>(number), list);
            std::cout << Rows(list) << std::endl;
        } else if (command == "udp") {
            UDP_PROGRAM_LISTE_TYPE list;
            GetUdpPortOwners(static_cast<std::uint16_t>(number), list);
            std::cout << Rows(list) << std::endl;
        } else if (command == "end") {
            std::cout << End(static_cast<std::int32_t>(number)) << std::endl;
        } else {
            std::cout << "unknown command" << std::endl;
        }
    }
    FinalizeTcpMenSet();
    return 0;
}
