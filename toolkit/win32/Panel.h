#pragma once
// The window class of a form's panels: a container that the system's edge
// drawing gives up to two one-pixel bevels, with its border between them,
// and an optional one-line caption, left-justified and centred vertically.
// A panel hands its children's notifications on to its form. With no bevel
// and no caption it is a plain container (the radio group's).

#include <windows.h>

#include "FormDescription.h"

namespace toolkit::win32 {

struct PanelLook {
    form::Bevel outer = form::Bevel::None;
    form::Bevel inner = form::Bevel::None;
    int borderWidth = 0;  // at 96 dots per inch
    bool drawsCaption = false;
    // False for a panel that holds a group box, which paints only its frame
    // and caption over the panel's background.
    bool clipsChildren = true;
};

// Registers the class once; its name for CreateWindowExW.
const wchar_t* PanelClass(HINSTANCE module);

// Creates a panel; the look lives as long as the panel.
HWND CreatePanel(HINSTANCE module, HWND parent, const wchar_t* text, const PanelLook& look);

}  // namespace toolkit::win32
