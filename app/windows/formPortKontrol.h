#pragma once
// The program's one window on Windows: the form of the system's own controls
// that FormLayout.h describes, with the handlers (PortKontrolHandlers.h)
// bound to its controls.

#include <windows.h>

#include "PortKontrolHandlers.h"
#include "toolkit/win32/Form.h"

// The form's window and controls; a base of its own so that they exist
// before the handlers are given them.
struct TfrmPortKontrolWindow {
    explicit TfrmPortKontrolWindow(HINSTANCE module);
    toolkit::win32::Form Window;
};

class TfrmPortKontrol : public TfrmPortKontrolWindow, public TPortKontrolHandlers {
public:
    // Creates the window, binds the handlers and runs the preselection.
    explicit TfrmPortKontrol(HINSTANCE module);
};

// The window object of the running program.
extern TfrmPortKontrol* frmPortKontrol;
