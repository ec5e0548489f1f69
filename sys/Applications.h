#pragma once
// The seven applications that the window, the command line and the helper
// serve, in the order of the window's choice: their names, the executable
// whose presence preselects one, their fixed local ports in the order they
// are looked up, and the lines the window shows about them. Every other list
// of these facts reads this one; the form files, which cannot, are held to it
// by a test.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

struct KnownApplication {
    std::u16string_view Name;
    std::u16string_view Executable;
    bool Preselects;  // whether its executable found in the program's folder preselects it
    std::span<const std::uint16_t> TcpPorts;
    std::span<const std::uint16_t> UdpPorts;
    std::span<const std::u16string_view> Lines;
};

std::span<const KnownApplication> KnownApplications();

// The index of the application of that name, compared without regard to
// ASCII case, or of that number (1 to 7); none for anything else.
std::optional<std::size_t> ApplicationIndex(std::string_view nameOrNumber);

// The most ports one application has: its scan makes the most lookups.
std::size_t LargestPortCount();
