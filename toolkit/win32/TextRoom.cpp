/*
 * Subclasses a report list so that its column headings are owner-drawn. DrawHeadingsWithRoom marks
 * every heading the header holds at that moment as HDF_OWNERDRAW and installs ListProcedure. The
 * header sends WM_DRAWITEM to its parent, the list, where DrawHeading draws the text within the
 * item's rectangle less the header's margin on each side. RoomForText widens a measured text by
 * one average character.
 */
#include "TextRoom.h"

#include <commctrl.h>

namespace toolkit::win32 {

namespace {

// What the stock header does with a heading, but for the text's clip.
constexpr UINT HeadingFormat = DT_LEFT | DT_END_ELLIPSIS | DT_VCENTER | DT_SINGLELINE;

void DrawHeading(const DRAWITEMSTRUCT& item)
{
    wchar_t text[256] = {};
    HDITEMW heading{};
    heading.mask = HDI_TEXT;
    heading.pszText = text;
    heading.cchTextMax = 256;
    // Headings are read into 256 characters, so a longer one is cut to 255.
    SendMessageW(item.hwndItem, HDM_GETITEMW, item.itemID, reinterpret_cast<LPARAM>(&heading));
    const int margin = static_cast<int>(SendMessageW(item.hwndItem, HDM_GETBITMAPMARGIN, 0, 0));
    RECT room = item.rcItem;
    room.left += margin;
    // A heading from 0 to 100 with a margin of 6 draws its text between 6 and 94, ending in an
    // ellipsis if it is longer.
    room.right -= margin;
    SetBkMode(item.hDC, TRANSPARENT);
    SetTextColor(item.hDC, GetSysColor(COLOR_BTNTEXT));
    DrawTextW(item.hDC, text, -1, &room, HeadingFormat);
}

LRESULT CALLBACK ListProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR)
{
    if (message == WM_DRAWITEM) {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // Only the list's own header is drawn here; other owner-drawn items pass on unchanged.
        if (item.CtlType == ODT_HEADER && item.hwndItem == ListView_GetHeader(list)) {
            DrawHeading(item);
            return TRUE;
        }
    }
    if (message == WM_NCDESTROY)
        RemoveWindowSubclass(list, ListProcedure, 0);
    return DefSubclassProc(list, message, wParam, lParam);
}

}  // namespace

SIZE RoomForText(HDC dc, std::u16string_view text)
{
    SIZE extent{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t*>(text.data()), static_cast<int>(text.size()), &extent);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    // A text measured 60 wide in a font whose average character is 5 wide gets 65; the height
    // stays as measured.
    return {extent.cx + metrics.tmAveCharWidth, extent.cy};
}

void DrawHeadingsWithRoom(HWND list)
{
    SetWindowSubclass(list, ListProcedure, 0, 0);
    const HWND header = ListView_GetHeader(list);
    const int count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        HDITEMW heading{};
        heading.mask = HDI_FORMAT;
        SendMessageW(header, HDM_GETITEMW, i, reinterpret_cast<LPARAM>(&heading));
        heading.fmt |= HDF_OWNERDRAW;
        SendMessageW(header, HDM_SETITEMW, i, reinterpret_cast<LPARAM>(&heading));
    }
}

}  // namespace toolkit::win32
