/*
 * Looks up each per-monitor call of user32 by name, once, into a function-local static, and falls
 * back to the system-wide call when the system lacks it.
 */
#include "Dpi.h"

#include "Handles.h"

namespace toolkit::win32 {

namespace {

template <class Function>
Function User32Entry(const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

}  // namespace

int DpiOf(HWND window)
{
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    // Resolved on the first call only; a missing entry stays null for the whole run.
    static const auto getDpiForWindow = User32Entry<GetDpiForWindowCall>("GetDpiForWindow");
    if (getDpiForWindow != nullptr && window != nullptr)
        return static_cast<int>(getDpiForWindow(window));
    // Without the call, or for no window, the density is the whole screen's vertical one.
    const WindowDc screen = DcOf(nullptr);
    return GetDeviceCaps(screen.get(), LOGPIXELSY);
}

RECT FrameAround(const RECT& client, DWORD style, DWORD exStyle, int dpi)
{
    using AdjustForDpiCall = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32Entry<AdjustForDpiCall>("AdjustWindowRectExForDpi");
    RECT frame = client;
    if (adjustForDpi != nullptr)
        adjustForDpi(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi));
    else
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    return frame;
}

}  // namespace toolkit::win32
