/*
 * Builds the program's window: the window base is built first, so its controls exist when they are
 * handed to the handlers base, then each control event is bound to a guarded handler, and
 * FormCreate runs only once all bindings are in place.
 */
#include "formPortKontrol.h"

#include "FormLayout.h"
#include "FormResources.h"
#include "toolkit/Forms.h"

using namespace toolkit;

TfrmPortKontrol* frmPortKontrol = nullptr;

TfrmPortKontrolWindow::TfrmPortKontrolWindow(HINSTANCE module) : Window(form::PortKontrolForm(), module, QXPORT_ICON) {}

TfrmPortKontrol::TfrmPortKontrol(HINSTANCE module)
    : TfrmPortKontrolWindow(module),
      TPortKontrolHandlers({Window.Memo(), Window.RadioGroup(), Window.List(), Window})
{
    // Whatever a handler throws goes to the application's default error report.
    const auto guarded = [this](void (TPortKontrolHandlers::*handler)(TObject*)) {
        // The inner lambda captures `handler` by value because it is called long after `guarded`
        // returns; each call passes the form itself as the sender.
        return [this, handler] { Application().Guard([&] { (this->*handler)(this); }); };
    };
    Window.RadioGroup().OnClick = guarded(&TPortKontrolHandlers::RadioGroup1Click);
    Window.OnClick("BitBtn1", guarded(&TPortKontrolHandlers::BitBtn1Click));
    Window.OnClick("BitBtn2", guarded(&TPortKontrolHandlers::BitBtn2Click));
    Window.OnClick("BitBtn3", guarded(&TPortKontrolHandlers::BitBtn3Click));
    Window.OnClick("BitBtn4", guarded(&TPortKontrolHandlers::BitBtn4Click));
    Window.OnShow = guarded(&TPortKontrolHandlers::FormShow);
    // A screen reader names the list by the heading line above it.
    wchar_t heading[256];
    // A heading longer than 255 characters is cut short, since the buffer holds 256 including the
    // terminating null.
    GetWindowTextW(Window.Control("Panel5"), heading, 256);
    SetWindowTextW(Window.Control("ListView1"), heading);
    // Guarded like the handlers.
    Application().Guard([this] { FormCreate(this); });
}
