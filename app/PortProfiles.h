#pragma once
// The port profiles of the seven applications (sys/Applications.h) as the
// window's texts, by the index of their item in the application choice.

#include <string>
#include <vector>

struct PortProfile {
    std::vector<std::u16string> TcpPorts;  // decimal texts, in the order they are looked up
    std::vector<std::u16string> UdpPorts;
    std::vector<std::u16string> Lines;     // what the window shows about the application
};

// The profile of an item index, or null for an index outside 0 to 6.
const PortProfile* PortProfileAt(int itemIndex);
