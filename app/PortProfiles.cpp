/*
 * Turns the application table into the window's profiles once, on the first call, and returns one
 * by the choice's item index. Profiles keep the table's order, so that index matches the table
 * position.
 */
#include "PortProfiles.h"

#include <vector>

#include "sys/Applications.h"
#include "sys/PortScan.h"

namespace {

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
