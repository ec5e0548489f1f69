// The services against the real Windows API: the test's own children and
// sockets, in a network namespace of the test's own when run under Wine
// (scripts/wine-run). Every process ended here is a child of this test.

#include "Child.h"
#include "Sockets.h"
#include "check/Check.h"
#include "platform/WinApi.h"
#include "sys/TcpMenSet.h"
#include "sys/WindowsIslem.h"
#include "toolkit/SysUtils.h"

using namespace platform;

namespace {

// The lookup unit started as the program starts it, and Winsock for the test's own sockets.
struct Fixture {
    winsys::Winsock winsock;
    Fixture() { InitializeTcpMenSet(); }
    ~Fixture() { FinalizeTcpMenSet(); }
};

std::u16string ChildProgram() { return winsys::OwnFolder() + u"qxport_win_child.exe"; }

std::u16string OwnPath()
{
    std::u16string path(32768, u'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

std::u16string Decimal(std::uint16_t port)
{
    const std::string text = std::to_string(port);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

TEST_CASE(udpOwnerIsTheChildWithItsProgramPath)
{
    Fixture f;
    winsys::Child child(ChildProgram(), u"udp " + Decimal(16072));
    CHECK(child.waitUntilReady());
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(GetUdpPortOwners(16072, list));
    CHECK_EQ(list.Count, 1);
    CHECK_EQ(list.Items[0].ProcessId, child.pid());
    CHECK_EQ(list.Items[0].ProgramPath, ChildProgram());
}

TEST_CASE(connectedTcpClientOnAFixedLocalPortWithItsRemoteEnd)
{
    Fixture f;
    winsys::Socket listener = winsys::Socket::BoundTcp(0);
    CHECK(listener.valid() && listener.listen());
    winsys::Socket client = winsys::Socket::BoundTcp(47811);
    CHECK(client.connectTo(listener.localPort()));
    winsys::Socket accepted = listener.accept();
    CHECK(accepted.valid());
    CHECK(client.sendByte() && accepted.receiveByte());
    TCP_PROGRAM_LISTE_TYPE list;
    CHECK(GetTcpPortOwners(47811, list));
    CHECK_EQ(list.Count, 1);
    const TCP_ProgramType& item = list.Items[0];
    CHECK_EQ(item.LocalAddress, std::string("127.0.0.1"));
    CHECK_EQ(item.RemoteAddress, std::string("127.0.0.1"));
    CHECK_EQ(item.RemotePort, htons(listener.localPort()));  // as the table holds it
    CHECK_EQ(item.ProcessId, winsys::OwnProcessId());
    CHECK_EQ(item.ProgramPath, OwnPath());
}

TEST_CASE(tcpListenerOwnerIsTheChild)
{
    Fixture f;
    winsys::Child child(ChildProgram(), u"tcp-listen " + Decimal(47812));
    CHECK(child.waitUntilReady());
    TCP_PROGRAM_LISTE_TYPE list;
    CHECK(GetTcpPortOwners(47812, list));
    CHECK_EQ(list.Count, 1);
    const std::string wine = winsys::WineVersion();
    if (!wine.empty() && list.Items[0].ProcessId == 0)
        check::KnownLimitation("Wine " + wine + " reports owner 0 for a listening TCP socket");
    CHECK_EQ(list.Items[0].ProcessId, child.pid());
    CHECK_EQ(list.Items[0].ProgramPath, ChildProgram());
}

TEST_CASE(aMissingProcessIsRefusedWithInvalidParameter)
{
    Fixture f;
    // No process of this test's own namespace has this id; the open is refused.
    constexpr std::uint32_t unused = 0x7FFFFFF0;
    std::u16string path = u"kept";
    try {
        GetProcessImagePath(unused, path);
        FAIL("no EOSError");
    } catch (const toolkit::EOSError& error) {
        CHECK_EQ(error.ErrorCode, DWORD(ERROR_INVALID_PARAMETER));
        CHECK(error.Message().starts_with("System Error.  Code: 87.\r\n"));
        CHECK(error.Message().size() > std::string("System Error.  Code: 87.\r\n").size());  // the system's text
    }
    CHECK(!KillProcessByPid(static_cast<std::int32_t>(unused)));
}

TEST_CASE(anEndedChildLetsItsPortGo)
{
    Fixture f;
    winsys::Child child(ChildProgram(), u"udp " + Decimal(16073));
    CHECK(child.waitUntilReady());
    CHECK(KillProcessByPid(static_cast<std::int32_t>(child.pid())));
    CHECK(child.waitForEnd());
    CHECK_EQ(child.exitCode(), 0u);
    UDP_PROGRAM_LISTE_TYPE list;
    CHECK(!GetUdpPortOwners(16073, list));
    CHECK_EQ(list.Count, 0);
    CHECK(winsys::Socket::BoundUdp(16073).valid());
}

TEST_CASE(ownPathKeepsNonAsciiLetters)
{
    const winsys::TemporaryCopy copy(ChildProgram(), u"QXPort Ağ Araçları İşçi ğüşöçı");
    CHECK(copy.made());
    winsys::Child child(copy.path(), u"own-path \"" + copy.path() + u"\"");
    CHECK(child.started());
    CHECK(child.waitForEnd());
    CHECK_EQ(child.exitCode(), 0u);  // 2: another path, 3: no file there
}
