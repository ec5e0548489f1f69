#include "PortProfiles.h"

#include <array>

namespace {

const std::array<PortProfile, 7>& profiles()
{
    static const std::array<PortProfile, 7> table = {{
        {{u"1024"},
         {u"1025", u"16060", u"16061", u"16062", u"1033", u"16082", u"1035", u"1027", u"17030", u"17031"},
         {u"Uygulama: Corvalis.exe", u"TCP Portlar: 1024",
          u"UDP Portlar: 1025,16060,16061,16062,1033,16082,1035,1027,17030,17031"}},
        {{},
         {u"16072", u"40410", u"40411", u"40412"},
         {u"Uygulama: Pimsel.exe", u"UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP",
          u"UDP Portlar: 40410,40411,40412 UDP (<Hemen Gönder> işlem portu)"}},
        {{},
         {u"16072", u"40400", u"40401", u"40402"},
         {u"Uygulama: Oblavo.exe", u"UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP (Bağlantı)",
          u"UDP Portlar: 40400,40401,40402 UDP (<Hemen Gönder> işlem portu)"}},
        {{}, {u"16072"}, {u"Uygulama: Quenlor.exe", u"UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP"}},
        {{u"1024"},
         {u"16052", u"16051", u"16050", u"1026"},
         {u"Uygulama: Zendra.exe", u"TCP Portlar: 1024 TCP (Client TCP Port) <--> QXPort: 1024 TCP",
          u"UDP Portlar: 16052 UDP <--> QXPort: 16062 UDP (1. Öncelik)",
          u"UDP Portlar: 16051 UDP <--> QXPort: 16061 UDP (2. Öncelik)",
          u"UDP Portlar: 16050 UDP <--> QXPort: 16060 UDP (3. Öncelik)",
          u"UDP Portlar:  1026 UDP <--> QXPort:  1025 UDP (4. Öncelik)"}},
        {{}, {u"1034"}, {u"Uygulama: Brisvand.exe", u"UDP Portlar: 1034 UDP <--> QXPort: 1033 UDP"}},
        {{}, {u"1036"}, {u"Uygulama: Telmora.exe", u"UDP Portlar: 1036 UDP <--> QXPort: 1035 UDP"}},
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
