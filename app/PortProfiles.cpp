#include "PortProfiles.h"

#include <array>

namespace {

const std::array<PortProfile, 7>& profiles()
{
    static const std::array<PortProfile, 7> table = {{
        {{"1024"},
         {"1025", "16060", "16061", "16062", "1033", "16082", "1035", "1027", "17030", "17031"},
         {"Uygulama: Corvalis.exe", "TCP Portlar: 1024",
          "UDP Portlar: 1025,16060,16061,16062,1033,16082,1035,1027,17030,17031"}},
        {{},
         {"16072", "40410", "40411", "40412"},
         {"Uygulama: Pimsel.exe", "UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP",
          "UDP Portlar: 40410,40411,40412 UDP (<Hemen Gönder> işlem portu)"}},
        {{},
         {"16072", "40400", "40401", "40402"},
         {"Uygulama: Oblavo.exe", "UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP (Bağlantı)",
          "UDP Portlar: 40400,40401,40402 UDP (<Hemen Gönder> işlem portu)"}},
        {{}, {"16072"}, {"Uygulama: Quenlor.exe", "UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP"}},
        {{"1024"},
         {"16052", "16051", "16050", "1026"},
         {"Uygulama: Zendra.exe", "TCP Portlar: 1024 TCP (Client TCP Port) <--> QXPort: 1024 TCP",
          "UDP Portlar: 16052 UDP <--> QXPort: 16062 UDP (1. Öncelik)",
          "UDP Portlar: 16051 UDP <--> QXPort: 16061 UDP (2. Öncelik)",
          "UDP Portlar: 16050 UDP <--> QXPort: 16060 UDP (3. Öncelik)",
          "UDP Portlar:  1026 UDP <--> QXPort:  1025 UDP (4. Öncelik)"}},
        {{}, {"1034"}, {"Uygulama: Brisvand.exe", "UDP Portlar: 1034 UDP <--> QXPort: 1033 UDP"}},
        {{}, {"1036"}, {"Uygulama: Telmora.exe", "UDP Portlar: 1036 UDP <--> QXPort: 1035 UDP"}},
    }};
    return table;
}

}  // namespace

const PortProfile* PortProfileAt(int itemIndex)
{
    if (itemIndex < 0 || itemIndex >= static_cast<int>(profiles().size()))
        return nullptr;
    return &profiles()[static_cast<std::size_t>(itemIndex)];
}
