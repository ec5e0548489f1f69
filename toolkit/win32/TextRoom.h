#pragma once
// Room for the text that the system draws. A system may draw a text's glyphs
// beyond the width that it measures for it (Wine's Tahoma at 14 pixels by up
// to 3 pixels), and a control clips what it draws to its own width. So a
// control sized to its text gets the width of one average character more;
// and the list's column headings, which the stock header clips to exactly
// their measured width, are drawn here, at the header's own place for them,
// with room up to the header's margin at the column's end.

#include <windows.h>

#include <string_view>

namespace toolkit::win32 {

// The size for a control that shows a line of text in the font selected into dc.
SIZE RoomForText(HDC dc, std::u16string_view text);

// Draws the column headings of a report list from now on.
void DrawHeadingsWithRoom(HWND list);

}  // namespace toolkit::win32
