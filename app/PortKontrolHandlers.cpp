#include "PortKontrolHandlers.h"

#include "PortProfiles.h"
#include "platform/WinApi.h"
#include "sys/TcpMenSet.h"
#include "sys/WindowsIslem.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

using namespace toolkit;

namespace {

std::uint16_t PortNumber(const std::u16string& portText) { return static_cast<std::uint16_t>(StrToInt(portText)); }

// The applications whose executable, found in the program's own folder,
// preselects their item; looked for in this order. Brisvand has none.
struct ExecutableProbe {
    const char16_t* fileName;
    int itemIndex;
};
constexpr ExecutableProbe ExecutableProbes[] = {
    {u"Corvalis.exe", 0}, {u"Pimsel.exe", 1}, {u"Oblavo.exe", 2},
    {u"Quenlor.exe", 3},  {u"Zendra.exe", 4}, {u"Telmora.exe", 6},
};

// A file, not a folder, exists at the path; any failure counts as none.
bool IsFile(const std::u16string& path)
{
    const platform::DWORD attributes = platform::GetFileAttributesW(path.c_str());
    return attributes != platform::INVALID_FILE_ATTRIBUTES
        && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Frees the scan's port lists on every way out of it.
class PortListsLease {
public:
    PortListsLease(std::unique_ptr<std::vector<std::u16string>>& tcp,
                   std::unique_ptr<std::vector<std::u16string>>& udp)
        : tcp_(tcp), udp_(udp)
    {
        tcp_ = std::make_unique<std::vector<std::u16string>>();
        udp_ = std::make_unique<std::vector<std::u16string>>();
    }
    ~PortListsLease()
    {
        tcp_.reset();
        udp_.reset();
    }
    PortListsLease(const PortListsLease&) = delete;
    PortListsLease& operator=(const PortListsLease&) = delete;

private:
    std::unique_ptr<std::vector<std::u16string>>& tcp_;
    std::unique_ptr<std::vector<std::u16string>>& udp_;
};

}  // namespace

TPortKontrolHandlers::TPortKontrolHandlers(const Controls& controls)
    : Memo1(controls.Memo1), RadioGroup1(controls.RadioGroup1), ListView1(controls.ListView1), Form(controls.Form)
{
}

void TPortKontrolHandlers::RadioGroup1Click(TObject*) { KullanilanPortVar(); }

void TPortKontrolHandlers::FormCreate(TObject*)
{
    const std::u16string ownFolder = ExtractFilePath(Application().ExeName());
    for (const ExecutableProbe& probe : ExecutableProbes) {
        if (IsFile(ownFolder + probe.fileName)) {
            RadioGroup1.SetItemIndex(probe.itemIndex);
            return;
        }
    }
}

void TPortKontrolHandlers::BitBtn4Click(TObject*) { KullanilanPortVar(); }

void TPortKontrolHandlers::BitBtn3Click(TObject*) { Form.Close(); }

void TPortKontrolHandlers::FormShow(TObject*) { KullanilanPortVar(); }

void TPortKontrolHandlers::BitBtn1Click(TObject*)
{
    const int selected = ListView1.Selected();
    if (selected < 0)
        return;
    const std::u16string idText = ListView1.SubItem(selected, 1);
    const std::u16string programName = ListView1.SubItem(selected, 2);
    if (MessageDlg(idText + u" - " + programName + u" uygulaması sonlandırılsın mı?", mtConfirmation,
                   ButtonSet(mbOK) | ButtonSet(mbCancel), 0)
        != mrOk)
        return;
    try {
        KillProcessByPid(StrToInt(idText));
        KullanilanPortVar();
    } catch (...) {
        ShowMessage(u"HATA: " + programName + u" uygulaması sonlandırılamadı.");
    }
}

void TPortKontrolHandlers::BitBtn2Click(TObject*)
{
    if (ListView1.Count() == 0)
        return;
    if (MessageDlg(u"Listedeki tüm uygulamalar sonlandırılsın mı?", mtConfirmation,
                   ButtonSet(mbOK) | ButtonSet(mbCancel), 0)
        != mrOk)
        return;
    bool failed = false;
    const int rows = ListView1.Count();
    for (int i = 0; i < rows; ++i) {
        try {
            KillProcessByPid(StrToInt(ListView1.SubItem(i, 1)));
        } catch (...) {
            failed = true;  // the rest are still tried; one summary follows
        }
    }
    if (failed)
        ShowMessage(u"HATA: Bazı uygulamalar sonlandırılamadı!");
    KullanilanPortVar();
}

void TPortKontrolHandlers::AddOwnerRow(const std::u16string& port, const std::u16string& kind,
                                       std::uint32_t processId, const std::u16string& programPath)
{
    const std::string id = std::to_string(processId);
    ListView1.Add({port, kind, std::u16string(id.begin(), id.end()), ExtractFileName(programPath),
                   ExtractFilePath(programPath)});
}

bool TPortKontrolHandlers::KullanilanPortVar()
{
    TCP_PROGRAM_LISTE_TYPE tcpOwners;
    UDP_PROGRAM_LISTE_TYPE udpOwners;
    Memo1.Clear();
    const PortListsLease lease(TcpPorts, UdpPorts);
    if (const PortProfile* profile = PortProfileAt(RadioGroup1.ItemIndex())) {
        *TcpPorts = profile->TcpPorts;
        *UdpPorts = profile->UdpPorts;
        for (const std::u16string& line : profile->Lines)
            Memo1.Add(line);
    }
    ListView1.Clear();

    // One pass per protocol: each port's owners, in the order the lookup gives them.
    const auto pass = [this](const std::vector<std::u16string>& ports, const std::u16string& kind, auto& owners,
                             auto lookup) {
        for (const std::u16string& port : ports) {
            if (!lookup(PortNumber(port), owners))
                continue;
            const std::int32_t count = owners.Count;
            for (std::int32_t i = 0; i < count; ++i) {
                const auto& item = owners.Items[static_cast<std::size_t>(i)];
                AddOwnerRow(port, kind, item.ProcessId, item.ProgramPath);
            }
        }
    };
    pass(*TcpPorts, u"TCP", tcpOwners, &GetTcpPortOwners);
    pass(*UdpPorts, u"UDP", udpOwners, &GetUdpPortOwners);
    return ListView1.Count() > 0;
}
