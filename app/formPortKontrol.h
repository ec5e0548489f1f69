#pragma once
// The program's one window under Qt: the form that uic sets up from
// formPortKontrol.ui, with the handlers (PortKontrolHandlers.h) bound to its
// controls.

#include <QWidget>

#include "PortKontrolHandlers.h"
#include "toolkit/qt/FormControls.h"
#include "ui_formPortKontrol.h"

class QShowEvent;

// The adapters that show the form's Qt widgets to the handlers; a base of its
// own so that they exist before the handlers are given them.
struct TfrmPortKontrolControls : Ui::TfrmPortKontrol {
    explicit TfrmPortKontrolControls(QWidget& form)
        : memo(Memo1), radioGroup(RadioGroup1), list(ListView1), closable(form)
    {
    }
    toolkit::QtMemoLines memo;
    toolkit::QtRadioChoice radioGroup;
    toolkit::QtReportRows list;
    toolkit::QtClosableForm closable;
};

class TfrmPortKontrol : public QWidget, public TfrmPortKontrolControls, public TPortKontrolHandlers {
    Q_OBJECT

public:
    explicit TfrmPortKontrol(QWidget* parent = nullptr);
    ~TfrmPortKontrol() override;

    // The form's names are its Qt widgets here, as uic made them.
    using Ui::TfrmPortKontrol::ListView1;
    using Ui::TfrmPortKontrol::Memo1;
    using Ui::TfrmPortKontrol::RadioGroup1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetUpOwnerList();
    void SetUpStatusBar();
    void GrowStatusBarToItsText();
    void CentreOnScreen();
};

// The window object of the running program.
extern TfrmPortKontrol* frmPortKontrol;
