/*
 * Implements the panel window class. CreatePanel allocates a PanelState holding the look and
 * passes it as the creation parameter; WM_NCCREATE stores it in the window's user data, later
 * messages read it back through StateOf, and WM_NCDESTROY deletes it. Painting draws the outer
 * bevel, moves in by the border scaled to the panel's density, draws the inner bevel and then, if
 * asked, the window text in the font last given by WM_SETFONT. Read-only edits inside are coloured
 * as text fields, and command and notify messages go on to the top-level window.
 */
#include "Panel.h"

#include "Anchoring.h"
#include "Dpi.h"

namespace toolkit::win32 {

namespace {

struct PanelState {
    PanelLook look;
    HFONT font = nullptr;  // the form's, which it owns
};

// Null until WM_NCCREATE has stored the state and again after WM_NCDESTROY.
PanelState* StateOf(HWND panel) { return reinterpret_cast<PanelState*>(GetWindowLongPtrW(panel, GWLP_USERDATA)); }

// Draws one bevel inside `frame` and moves `frame` in past it.
void DrawBevel(HDC dc, RECT& frame, form::Bevel bevel)
{
    if (bevel == form::Bevel::None)
        return;
    // BF_ADJUST moves the frame in by the edge's width, so the border and the inner bevel start
    // inside this one.
    DrawEdge(dc, &frame, bevel == form::Bevel::Raised ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
}

void Paint(HWND panel, const PanelState& state)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(panel, &paint);
    RECT frame;
    GetClientRect(panel, &frame);
    DrawBevel(dc, frame, state.look.outer);
    const int border = form::Scaled(state.look.borderWidth, DpiOf(panel));
    InflateRect(&frame, -border, -border);
    DrawBevel(dc, frame, state.look.inner);
    if (state.look.drawsCaption) {
        wchar_t caption[512];
        // A caption longer than 511 characters is cut there.
        const int length = GetWindowTextW(panel, caption, 512);
        // The previous font goes back into the DC before EndPaint, leaving the DC as it was found.
        const HGDIOBJ previous = SelectObject(dc, state.font);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
        DrawTextW(dc, caption, length, &frame, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(dc, previous);
    }
    EndPaint(panel, &paint);
}

bool IsEdit(HWND control)
{
    wchar_t className[16];
    return GetClassNameW(control, className, 16) > 0 && lstrcmpiW(className, L"Edit") == 0;
}

LRESULT CALLBACK PanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam)
{
    PanelState* state = StateOf(panel);
    switch (message) {
    case WM_NCCREATE:
        // lpCreateParams is the PanelState that CreatePanel allocated.
        SetWindowLongPtrW(panel, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        break;
    case WM_NCDESTROY:
        // Reached after every other message, so nothing reads the state after it is freed; the
        // user data is cleared as well.
        delete state;
        SetWindowLongPtrW(panel, GWLP_USERDATA, 0);
        break;
    case WM_SETFONT:
        // Only the handle is kept; LOWORD(lParam) is the sender's request to redraw now.
        state->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam))
            InvalidateRect(panel, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(state->font);
    case WM_SIZE:
        // The bevels and the caption follow the edges.
        InvalidateRect(panel, nullptr, TRUE);
        break;
    case WM_PAINT:
        Paint(panel, *state);
        return 0;
    case WM_CTLCOLORSTATIC:
        // A read-only memo keeps the window colour of a text field.
        if (IsEdit(reinterpret_cast<HWND>(lParam))) {
            SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
            SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        }
        break;
    case WM_COMMAND:
    case WM_NOTIFY:
        // Children report to their parent, the panel; passing the message to the root lets the
        // form handle it however deeply the panel is nested, and the form's answer is returned to
        // the child.
        return SendMessageW(GetAncestor(panel, GA_ROOT), message, wParam, lParam);
    }
    return DefWindowProcW(panel, message, wParam, lParam);
}

}  // namespace

const wchar_t* PanelClass(HINSTANCE module)
{
    // The static is initialized once, so the class is registered on the first call only, with that
    // call's module.
    static const wchar_t* name = [module] {
        WNDCLASSEXW panelClass{};
        panelClass.cbSize = sizeof(panelClass);
        panelClass.lpfnWndProc = PanelProcedure;
        panelClass.hInstance = module;
        panelClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
        // A system colour index plus one is the system's convention for a class brush of that
        // colour.
        panelClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        panelClass.lpszClassName = L"QXPortPanel";
        RegisterClassExW(&panelClass);
        return L"QXPortPanel";
    }();
    return name;
}

HWND CreatePanel(HINSTANCE module, HWND parent, const wchar_t* text, const PanelLook& look)
{
    const DWORD clipping = WS_CLIPSIBLINGS | (look.clipsChildren ? WS_CLIPCHILDREN : 0);
    // WS_EX_CONTROLPARENT lets the system's dialog navigation go into the panel's children; the
    // size stays zero until layout places the panel.
    return CreateWindowExW(WS_EX_CONTROLPARENT, PanelClass(module), text, WS_CHILD | WS_VISIBLE | clipping, 0, 0, 0, 0, parent, nullptr,
                           module, new PanelState{look});
}

}  // namespace toolkit::win32
