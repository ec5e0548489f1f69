#pragma once
// Owners of the system's GDI, icon and hook handles, released with the
// call that each kind needs.

#include <windows.h>

#include <memory>
#include <type_traits>

namespace toolkit::win32 {

struct GdiObjectRelease {
    void operator()(void* object) const { DeleteObject(static_cast<HGDIOBJ>(object)); }
};
struct IconRelease {
    void operator()(HICON__* icon) const { DestroyIcon(icon); }
};
struct HookRelease {
    void operator()(HHOOK__* hook) const { UnhookWindowsHookEx(hook); }
};
struct DcRelease {
    HWND window;
    void operator()(HDC__* dc) const { ReleaseDC(window, dc); }
};

using FontHandle = std::unique_ptr<std::remove_pointer_t<HFONT>, GdiObjectRelease>;
using BitmapHandle = std::unique_ptr<std::remove_pointer_t<HBITMAP>, GdiObjectRelease>;
using IconHandle = std::unique_ptr<HICON__, IconRelease>;
using HookHandle = std::unique_ptr<HHOOK__, HookRelease>;
using WindowDc = std::unique_ptr<HDC__, DcRelease>;

inline WindowDc DcOf(HWND window) { return WindowDc(GetDC(window), DcRelease{window}); }

// The system's wide texts are the program's UTF-16 ones.
inline const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

}  // namespace toolkit::win32
