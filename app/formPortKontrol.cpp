#include "formPortKontrol.h"

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QShowEvent>

#include "toolkit/qt/FormDesign.h"
#include "toolkit/Forms.h"

using namespace toolkit;

TfrmPortKontrol* frmPortKontrol = nullptr;

TfrmPortKontrol::TfrmPortKontrol(QWidget* parent)
    : QWidget(parent), TfrmPortKontrolControls(static_cast<QWidget&>(*this)),
      TPortKontrolHandlers({memo, radioGroup, list, closable})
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
    const auto guarded = [this](QObject* sender, void (TPortKontrolHandlers::*handler)(TObject*)) {
        return [this, sender, handler] { Application().Guard([&] { (this->*handler)(sender); }); };
    };
    connect(RadioGroup1, &TRadioGroup::Click, this, guarded(RadioGroup1, &TPortKontrolHandlers::RadioGroup1Click));
    connect(BitBtn1, &QPushButton::clicked, this, guarded(BitBtn1, &TPortKontrolHandlers::BitBtn1Click));
    connect(BitBtn2, &QPushButton::clicked, this, guarded(BitBtn2, &TPortKontrolHandlers::BitBtn2Click));
    connect(BitBtn3, &QPushButton::clicked, this, guarded(BitBtn3, &TPortKontrolHandlers::BitBtn3Click));
    connect(BitBtn4, &QPushButton::clicked, this, guarded(BitBtn4, &TPortKontrolHandlers::BitBtn4Click));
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
