#include "formPortKontrol.h"

#include <QApplication>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScreen>
#include <QShowEvent>
#include <QTreeWidgetItem>

#include "PortProfiles.h"
#include "platform/WinApi.h"
#include "sys/TcpMenSet.h"
#include "sys/WindowsIslem.h"
#include "toolkit/Dialogs.h"
#include "toolkit/FormDesign.h"
#include "toolkit/Forms.h"
#include "toolkit/SysUtils.h"

using namespace toolkit;

TfrmPortKontrol* frmPortKontrol = nullptr;

namespace {

// A row's cells after its caption, counted from 0.
QString SubItem(const QTreeWidgetItem* row, int index) { return row->text(index + 1); }

std::uint16_t PortNumber(const QString& portText)
{
    return static_cast<std::uint16_t>(StrToInt(portText.toStdU16String()));
}

// The applications whose executable, found in the program's own folder,
// preselects their item; looked for in this order. Brisvand has none.
struct ExecutableProbe {
    const char* fileName;
    int itemIndex;
};
constexpr ExecutableProbe ExecutableProbes[] = {
    {"Corvalis.exe", 0}, {"Pimsel.exe", 1}, {"Oblavo.exe", 2},
    {"Quenlor.exe", 3},  {"Zendra.exe", 4}, {"Telmora.exe", 6},
};

// A file, not a folder, exists at the path; any failure counts as none.
bool IsFile(const QString& path)
{
    const platform::DWORD attributes = platform::GetFileAttributesW(path.toStdU16String().c_str());
    return attributes != platform::INVALID_FILE_ATTRIBUTES
        && (attributes & platform::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

TfrmPortKontrol::TfrmPortKontrol(QWidget* parent) : QWidget(parent)
{
    Q_INIT_RESOURCE(QXPort);  // the glyphs live in a static library
    // Where Tahoma is missing, a condensed sans keeps the captions within
    // their buttons as Tahoma's narrow letters do.
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"));
    setupUi(this);
    ApplyFormDesign(this);
    SetUpOwnerList();
    SetUpStatusBar();
    Label1->adjustSize();
    // Whatever a handler throws goes to the application's default error report.
    const auto guarded = [this](QObject* sender, void (TfrmPortKontrol::*handler)(QObject*)) {
        return [this, sender, handler] { Application().Guard([&] { (this->*handler)(sender); }); };
    };
    connect(RadioGroup1, &TRadioGroup::Click, this, guarded(RadioGroup1, &TfrmPortKontrol::RadioGroup1Click));
    connect(BitBtn1, &QPushButton::clicked, this, guarded(BitBtn1, &TfrmPortKontrol::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, guarded(BitBtn2, &TfrmPortKontrol::BitBtn2Click));
    connect(BitBtn3, &QPushButton::clicked, this, guarded(BitBtn3, &TfrmPortKontrol::BitBtn3Click));
    connect(BitBtn4, &QPushButton::clicked, this, guarded(BitBtn4, &TfrmPortKontrol::BitBtn4Click));
    Application().Guard([this] { FormCreate(this); });
}

void TfrmPortKontrol::SetUpOwnerList()
{
    // Header clicks neither sort nor move columns.
    ListView1->header()->setSectionsClickable(false);
    ListView1->header()->setSectionsMovable(false);
    // The selected row stays highlighted while a button has the focus.
    QPalette palette = ListView1->palette();
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setBrush(QPalette::Inactive, role, palette.brush(QPalette::Active, role));
    ListView1->setPalette(palette);
    // A screen reader names the list by the heading line above it.
    ListView1->setAccessibleName(Panel5->Caption());
}

void TfrmPortKontrol::SetUpStatusBar()
{
    // The only panel, so it reaches to the bar's right end.
    StatusBar1->addWidget(StatusBar1Panel0, 1);
    // The bar keeps the system's font rather than the window's.
    QFont systemFont = QApplication::font(StatusBar1);
    systemFont.setResolveMask(QFont::AllPropertiesResolved);
    StatusBar1->setFont(systemFont);
    // A screen reader names the bar by its one panel's text.
    StatusBar1->setAccessibleName(StatusBar1Panel0->text());
    GrowStatusBarToItsText();
}

void TfrmPortKontrol::GrowStatusBarToItsText()
{
    // A system font larger than the design's would clip the text in the
    // design height: the bar grows upwards into the lower area, and the
    // window's least height with it.
    const int growth = StatusBar1->sizeHint().height() - StatusBar1->height();
    if (growth <= 0)
        return;
    MoveAnchored(StatusBar1, StatusBar1->geometry().adjusted(0, -growth, 0, 0));
    MoveAnchored(Panel2, Panel2->geometry().adjusted(0, 0, 0, -growth));
    setMinimumHeight(minimumHeight() + growth);
}

void TfrmPortKontrol::CentreOnScreen()
{
    const QScreen* screen = this->screen();
    if (screen == nullptr)
        return;
    QRect place = frameGeometry();
    place.moveCenter(screen->availableGeometry().center());
    move(place.topLeft());
}

TfrmPortKontrol::~TfrmPortKontrol() = default;

void TfrmPortKontrol::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    CentreOnScreen();
    Application().Guard([this] { FormShow(this); });
}

void TfrmPortKontrol::RadioGroup1Click(QObject*) { KullanilanPortVar(); }

void TfrmPortKontrol::FormCreate(QObject*)
{
    const QString ownFolder = QString::fromStdU16String(ExtractFilePath(Application().ExeName().toStdU16String()));
    for (const ExecutableProbe& probe : ExecutableProbes) {
        if (IsFile(ownFolder + probe.fileName)) {
            RadioGroup1->SetItemIndex(probe.itemIndex);
            return;
        }
    }
}

void TfrmPortKontrol::BitBtn4Click(QObject*) { KullanilanPortVar(); }

void TfrmPortKontrol::BitBtn3Click(QObject*) { close(); }

void TfrmPortKontrol::FormShow(QObject*) { KullanilanPortVar(); }

void TfrmPortKontrol::BitBtn1Click(QObject*)
{
    const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
    if (selected.isEmpty())
        return;
    const QString idText = SubItem(selected.first(), 1);
    const QString programName = SubItem(selected.first(), 2);
    if (MessageDlg(idText + " - " + programName + " uygulaması sonlandırılsın mı?", mtConfirmation,
                   ButtonSet(mbOK) | ButtonSet(mbCancel), 0)
        != mrOk)
        return;
    try {
        KillProcessByPid(StrToInt(idText.toStdU16String()));
        KullanilanPortVar();
    } catch (...) {
        ShowMessage("HATA: " + programName + " uygulaması sonlandırılamadı.");
    }
}

void TfrmPortKontrol::BitBtn2Click(QObject*)
{
    if (ListView1->topLevelItemCount() == 0)
        return;
    if (MessageDlg("Listedeki tüm uygulamalar sonlandırılsın mı?", mtConfirmation,
                   ButtonSet(mbOK) | ButtonSet(mbCancel), 0)
        != mrOk)
        return;
    bool failed = false;
    const int rows = ListView1->topLevelItemCount();
    for (int i = 0; i < rows; ++i) {
        try {
            KillProcessByPid(StrToInt(SubItem(ListView1->topLevelItem(i), 1).toStdU16String()));
        } catch (...) {
            failed = true;  // the rest are still tried; one summary follows
        }
    }
    if (failed)
        ShowMessage("HATA: Bazı uygulamalar sonlandırılamadı!");
    KullanilanPortVar();
}

void TfrmPortKontrol::AddOwnerRow(const QString& port, const QString& kind, std::uint32_t processId,
                                  const std::u16string& programPath)
{
    // The row has its texts before it joins the list, so that the list hears
    // of it once rather than once per cell.
    ListView1->addTopLevelItem(new QTreeWidgetItem(
        QStringList{port, kind, QString::number(processId), QString::fromStdU16String(ExtractFileName(programPath)),
                    QString::fromStdU16String(ExtractFilePath(programPath))}));
}

bool TfrmPortKontrol::KullanilanPortVar()
{
    TCP_PROGRAM_LISTE_TYPE tcpOwners;
    UDP_PROGRAM_LISTE_TYPE udpOwners;
    Memo1->clear();
    TcpPorts = std::make_unique<QStringList>();
    UdpPorts = std::make_unique<QStringList>();
    const auto releasePorts = qScopeGuard([this] {
        TcpPorts.reset();
        UdpPorts.reset();
    });
    if (const PortProfile* profile = PortProfileAt(RadioGroup1->ItemIndex())) {
        *TcpPorts << profile->TcpPorts;
        *UdpPorts << profile->UdpPorts;
        for (const QString& line : profile->Lines)
            Memo1->appendPlainText(line);
    }
    ListView1->clear();

    // One pass per protocol: each port's owners, in the order the lookup gives them.
    const auto pass = [this](const QStringList& ports, const QString& kind, auto& owners, auto lookup) {
        for (const QString& port : ports) {
            if (!lookup(PortNumber(port), owners))
                continue;
            const std::int32_t count = owners.Count;
            for (std::int32_t i = 0; i < count; ++i) {
                const auto& item = owners.Items[static_cast<std::size_t>(i)];
                AddOwnerRow(port, kind, item.ProcessId, item.ProgramPath);
            }
        }
    };
    pass(*TcpPorts, QStringLiteral("TCP"), tcpOwners, &GetTcpPortOwners);
    pass(*UdpPorts, QStringLiteral("UDP"), udpOwners, &GetUdpPortOwners);
    return ListView1->topLevelItemCount() > 0;
}
