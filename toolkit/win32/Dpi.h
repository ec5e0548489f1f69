#pragma once
// The screen density a window is on, and the frame around a client area at
// that density. The calls made for densities per monitor are looked up when
// the system has them (Windows 10), so that the program still runs where it
// has not.

#include <windows.h>

namespace toolkit::win32 {

int DpiOf(HWND window);

// The window rectangle around a client rectangle, for a window of the styles.
RECT FrameAround(const RECT& client, DWORD style, DWORD exStyle, int dpi);

}  // namespace toolkit::win32
