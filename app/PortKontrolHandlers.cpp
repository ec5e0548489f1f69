/*
 * Implements the window's handlers: preselecting an application, scanning for the processes that
 * hold the chosen application's TCP and UDP ports, and ending those processes. Create preselects;
 * show, refresh and a change of choice all rescan through KullanilanPortVar. That scan fills the
 * memo from the chosen profile, borrows the port lists through PortListsLease for the scan alone,
 * and adds one list row per holder via AddOwnerRow. The closing commands ask first, end processes
 * by the id text the scan put in the list, then rescan.
 */
#include "PortKontrolHandlers.h"

#include "PortProfiles.h"
#include "platform/WinApi.h"
#include "sys/Applications.h"
#include "sys/PortScan.h"
#include "sys/WindowsIslem.h"
#include "toolkit/Dialogs.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

using namespace toolkit;

namespace {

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
    // Gives both members fresh empty vectors, replacing any held before. The destructor resets
    // them, so TcpPorts and UdpPorts are null outside a scan, even when the scan throws.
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
    // References to the handlers' own members, so a lease must not outlive the handlers object.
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
    // The first application in the choice's order whose executable is there.
    const std::u16string ownFolder = ExtractFilePath(Application().ExeName());
    const std::span<const KnownApplication> applications = KnownApplications();
    // The index is kept because the choice's item index is the table position that PortProfileAt
    // also uses. If no preselecting executable is found, the choice stays as the form set it.
    for (std::size_t index = 0; index < applications.size(); ++index) {
        const KnownApplication& application = applications[index];
        if (application.Preselects && IsFile(ownFolder + std::u16string(application.Executable))) {
            RadioGroup1.SetItemIndex(static_cast<int>(index));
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
    // Sub-item 1 is the process id text and sub-item 2 the program name, as AddOwnerRow writes
    // them after the port.
    const std::u16string idText = ListView1.SubItem(selected, 1);
    const std::u16string programName = ListView1.SubItem(selected, 2);
    if (MessageDlg(idText + u" - " + programName + u" uygulaması sonlandırılsın mı?", mtConfirmation,
                   ButtonSet(mbOK) | ButtonSet(mbCancel), 0)
        != mrOk)
        return;
    // A bad id text or a failed kill both land in the catch, and the list then stays as it was
    // without a rescan.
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
    // The count is taken once, and the list is only rescanned after the loop, so every row index
    // stays valid while processes are ended.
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
    // Widening each char works because the decimal digits are ASCII.
    const std::string id = std::to_string(processId);
    ListView1.Add({port, kind, std::u16string(id.begin(), id.end()), ExtractFileName(programPath),
                   ExtractFilePath(programPath)});
}

bool TPortKontrolHandlers::KullanilanPortVar()
{
    Memo1.Clear();
    // The lease comes before the copy so that both lists exist to be assigned. With no valid
    // choice they stay empty, and the scan looks up no ports.
    const PortListsLease lease(TcpPorts, UdpPorts);
    if (const PortProfile* profile = PortProfileAt(RadioGroup1.ItemIndex())) {
        *TcpPorts = profile->TcpPorts;
        *UdpPorts = profile->UdpPorts;
        for (const std::u16string& line : profile->Lines)
            Memo1.Add(line);
    }
    ListView1.Clear();

    // Runs the callback once per socket holder, so a process holding two ports gets two rows.
    ScanPortHolders(*TcpPorts, *UdpPorts,
                    [this](const std::u16string& port, const std::u16string& kind, std::uint32_t processId,
                           const std::u16string& programPath) { AddOwnerRow(port, kind, processId, programPath); });
    return ListView1.Count() > 0;
}
