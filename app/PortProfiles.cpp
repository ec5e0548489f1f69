#include "PortProfiles.h"

#include <vector>

#include "sys/Applications.h"

namespace {

std::vector<std::u16string> PortTexts(std::span<const std::uint16_t> ports)
{
    std::vector<std::u16string> texts;
    for (const std::uint16_t port : ports) {
        const std::string digits = std::to_string(port);
        texts.emplace_back(digits.begin(), digits.end());
    }
    return texts;
}

// The application table in the window's terms.
std::vector<PortProfile> MakeProfiles()
{
    std::vector<PortProfile> profiles;
    for (const KnownApplication& application : KnownApplications())
        profiles.push_back({PortTexts(application.TcpPorts), PortTexts(application.UdpPorts),
                            {application.Lines.begin(), application.Lines.end()}});
    return profiles;
}

}  // namespace

const PortProfile* PortProfileAt(int itemIndex)
{
    static const std::vector<PortProfile> profiles = MakeProfiles();
    if (itemIndex < 0 || itemIndex >= static_cast<int>(profiles.size()))
        return nullptr;
    return &profiles[static_cast<std::size_t>(itemIndex)];
}
