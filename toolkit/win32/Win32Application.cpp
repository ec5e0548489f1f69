// The application object's start on the system's own controls.

#include "toolkit/Forms.h"

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

namespace toolkit {

void TApplication::Initialize() const
{
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX),
                                       ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    // The glyphs are decoded by the system's imaging component, a COM server.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

}  // namespace toolkit
