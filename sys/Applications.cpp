/*
 * Holds the fixed table of known applications and answers lookups into it. The port arrays and
 * display lines are constant arrays that the table's spans point at, so they live for the whole
 * program. The table's order gives the numbers, from 1, that ApplicationIndex accepts.
 */
#include "Applications.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace {

// Each application's port arrays are in lookup order, and its display lines repeat the same
// numbers as text, so both must change together.
constexpr std::uint16_t CorvalisTcp[] = {1024};
constexpr std::uint16_t CorvalisUdp[] = {1025, 16060, 16061, 16062, 1033, 16082, 1035, 1027, 17030, 17031};
constexpr std::u16string_view CorvalisLines[] = {
    u"Uygulama: Corvalis.exe", u"TCP Portlar: 1024",
    u"UDP Portlar: 1025,16060,16061,16062,1033,16082,1035,1027,17030,17031"};

// Several applications share UDP 16072, so a scan of any of them finds the same holder of that
// port.
constexpr std::uint16_t PimselUdp[] = {16072, 40410, 40411, 40412};
constexpr std::u16string_view PimselLines[] = {
    u"Uygulama: Pimsel.exe", u"UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP",
    u"UDP Portlar: 40410,40411,40412 UDP (<Hemen Gönder> işlem portu)"};

constexpr std::uint16_t OblavoUdp[] = {16072, 40400, 40401, 40402};
constexpr std::u16string_view OblavoLines[] = {
    u"Uygulama: Oblavo.exe", u"UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP (Bağlantı)",
    u"UDP Portlar: 40400,40401,40402 UDP (<Hemen Gönder> işlem portu)"};

constexpr std::uint16_t QuenlorUdp[] = {16072};
constexpr std::u16string_view QuenlorLines[] = {u"Uygulama: Quenlor.exe",
                                                u"UDP Portlar: 16072 UDP <--> QXPort: 16082 UDP"};

constexpr std::uint16_t ZendraTcp[] = {1024};
constexpr std::uint16_t ZendraUdp[] = {16052, 16051, 16050, 1026};
constexpr std::u16string_view ZendraLines[] = {
    u"Uygulama: Zendra.exe", u"TCP Portlar: 1024 TCP (Client TCP Port) <--> QXPort: 1024 TCP",
    u"UDP Portlar: 16052 UDP <--> QXPort: 16062 UDP (1. Öncelik)",
    u"UDP Portlar: 16051 UDP <--> QXPort: 16061 UDP (2. Öncelik)",
    u"UDP Portlar: 16050 UDP <--> QXPort: 16060 UDP (3. Öncelik)",
    u"UDP Portlar:  1026 UDP <--> QXPort:  1025 UDP (4. Öncelik)"};

constexpr std::uint16_t BrisvandUdp[] = {1034};
constexpr std::u16string_view BrisvandLines[] = {u"Uygulama: Brisvand.exe",
                                                 u"UDP Portlar: 1034 UDP <--> QXPort: 1033 UDP"};

constexpr std::uint16_t TelmoraUdp[] = {1036};
constexpr std::u16string_view TelmoraLines[] = {u"Uygulama: Telmora.exe",
                                                u"UDP Portlar: 1036 UDP <--> QXPort: 1035 UDP"};

// An empty span stands for no TCP ports, so that application's scan makes no TCP lookups.
constexpr std::array<KnownApplication, 7> Table = {{
    {u"Corvalis", u"Corvalis.exe", true, CorvalisTcp, CorvalisUdp, CorvalisLines},
    {u"Pimsel", u"Pimsel.exe", true, {}, PimselUdp, PimselLines},
    {u"Oblavo", u"Oblavo.exe", true, {}, OblavoUdp, OblavoLines},
    {u"Quenlor", u"Quenlor.exe", true, {}, QuenlorUdp, QuenlorLines},
    {u"Zendra", u"Zendra.exe", true, ZendraTcp, ZendraUdp, ZendraLines},
    // Brisvand's executable preselects nothing.
    {u"Brisvand", u"Brisvand.exe", false, {}, BrisvandUdp, BrisvandLines},
    {u"Telmora", u"Telmora.exe", true, {}, TelmoraUdp, TelmoraLines},
}};

// Folds only A to Z. The comparison below calls it only on units under 0x80 and on single bytes,
// so the narrowing cast loses nothing.
char AsciiLower(char16_t c) { return static_cast<char>(c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c); }

bool SameNameIgnoringAsciiCase(std::u16string_view name, std::string_view text)
{
    // A name unit at or above 0x80 never matches, so only ASCII names can be found. The text's
    // byte is widened through unsigned char first. For example, "zENDRA" matches u"Zendra".
    return name.size() == text.size() && std::equal(name.begin(), name.end(), text.begin(), [](char16_t a, char b) {
        return a < 0x80 && AsciiLower(a) == AsciiLower(static_cast<unsigned char>(b));
    });
}

}  // namespace

std::span<const KnownApplication> KnownApplications() { return Table; }

std::optional<std::size_t> ApplicationIndex(std::string_view nameOrNumber)
{
    // Names are tried before numbers, so "pimsel" gives index 1.
    for (std::size_t i = 0; i < Table.size(); ++i)
        if (SameNameIgnoringAsciiCase(Table[i].Name, nameOrNumber))
            return i;
    std::size_t number = 0;
    const char* end = nameOrNumber.data() + nameOrNumber.size();
    // The whole text must be the number. "5" gives index 4, while "5x", "0", "8" or an empty text
    // give none, since from_chars takes no sign or leading spaces.
    const auto [last, error] = std::from_chars(nameOrNumber.data(), end, number);
    if (error == std::errc() && last == end && number >= 1 && number <= Table.size())
        return number - 1;
    return std::nullopt;
}

// The first entry, with 1 TCP and 10 UDP ports, gives 11; no other entry has more than 5.
std::size_t LargestPortCount()
{
    std::size_t largest = 0;
    for (const KnownApplication& application : Table)
        largest = std::max(largest, application.TcpPorts.size() + application.UdpPorts.size());
    return largest;
}
