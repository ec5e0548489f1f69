// A holder of a served port for the privileged helper's tests, run from a
// copy under the file name a test chooses (the dialog shows it). Talks in
// lines and lives until its input ends, two minutes at most so that it never
// outlives a broken test for long.
//   hold PORT   holds a TCP listener on 127.0.0.1:PORT: "holding". On a line
//               "exec PATH" it execs PATH with the listener still open, as
//               the same process.
//   keep        what the exec'd program runs: keeps what it was given open,
//               "kept".

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string>

#include "support/SocketChildren.h"

int main(int argc, char** argv)
{
    alarm(120);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "keep") {
        std::cout << "kept" << std::endl;
    } else if (mode == "hold" && argc > 2) {
        const auto listener = sockettest::Listener("127.0.0.1", static_cast<std::uint16_t>(std::atoi(argv[2])));
        if (!listener || ::fcntl(listener.get(), F_SETFD, 0) != 0)
            return 1;
        std::cout << "holding" << std::endl;
        std::string line;
        while (std::getline(std::cin, line))
            if (line.starts_with("exec ")) {
                const std::string path = line.substr(5);
                ::execl(path.c_str(), path.c_str(), "keep", static_cast<char*>(nullptr));
                return 127;
            }
        return 0;
    } else {
        return 2;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
