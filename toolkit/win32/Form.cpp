/*
 * Builds one top-level window from a form description and keeps its controls placed, scaled and
 * answering the keyboard. The constructor creates the window, routes its messages to the object
 * through GWLP_USERDATA, creates the controls in description order, applies the density (font,
 * glyphs, column widths), sizes the window and lays it out. WM_SIZE lays the controls out again;
 * WM_DPICHANGED reapplies the density first. The first form made is the main one, whose
 * destruction ends the message loop. RunMessageLoop offers each message to PreTranslate first,
 * which does Tab order, access keys, Esc, Return and the radio arrows itself.
 */
#include "Form.h"

#include <commctrl.h>

#include <algorithm>
#include <stdexcept>

#include "Anchoring.h"
#include "Dpi.h"
#include "Glyphs.h"
#include "Panel.h"
#include "TextRoom.h"

namespace toolkit::win32 {

namespace {

constexpr wchar_t FormClass[] = L"QXPortForm";
// The form never paints over its children.
constexpr DWORD FormStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT | WS_EX_APPWINDOW;
// The first form created; its WM_DESTROY posts the quit message.
HWND mainForm = nullptr;

// Copies each unit of the control's text into the caller's buffer; the pointer is valid only while
// that buffer lives unchanged.
const wchar_t* Text(const form::Control& control, std::wstring& buffer)
{
    buffer.assign(control.text.begin(), control.text.end());
    return buffer.c_str();
}

void RegisterFormClass(HINSTANCE module, int iconResource)
{
    WNDCLASSEXW formClass{};
    formClass.cbSize = sizeof(formClass);
    formClass.lpfnWndProc = DefWindowProcW;  // replaced once the form object is known
    formClass.hInstance = module;
    // The large and small icons are loaded at the system's own icon sizes from one resource.
    formClass.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                                    GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    formClass.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(iconResource), IMAGE_ICON,
                                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    formClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    // A system colour index plus one stands for that colour's brush.
    formClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    formClass.lpszClassName = FormClass;
    RegisterClassExW(&formClass);
}

// "&Kapat" has the access key K.
wchar_t AccessKeyOf(HWND button)
{
    // At most 255 characters are read. "&&" is a literal ampersand and is stepped over, so "A &&
    // &B" has the key B; a trailing "&" gives none, and 0 means no key.
    wchar_t text[256];
    const int length = GetWindowTextW(button, text, 256);
    for (int i = 0; i + 1 < length; ++i) {
        // CharUpperW given a value whose high word is zero upper-cases that one character and
        // returns it in the low word.
        if (text[i] == L'&' && text[i + 1] != L'&')
            return static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(CharUpperW(reinterpret_cast<wchar_t*>(text[i + 1]))));
        if (text[i] == L'&')
            ++i;
    }
    return 0;
}

bool IsPushButton(HWND window)
{
    wchar_t className[32];
    GetClassNameW(window, className, 32);
    // Radio buttons and group boxes share the Button class; only the push types count.
    const LONG_PTR type = GetWindowLongPtrW(window, GWL_STYLE) & BS_TYPEMASK;
    return lstrcmpiW(className, WC_BUTTONW) == 0 && (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON);
}

}  // namespace

HWND MainFormWindow() { return mainForm; }

Form::Form(const form::Description& description, HINSTANCE module, int iconResource)
    : description_(description), module_(module)
{
    RegisterFormClass(module, iconResource);
    std::wstring caption;
    // The first control of the description is the form itself; its text is the caption.
    window_ = CreateWindowExW(FormExStyle, FormClass, Text(description.controls.front(), caption), FormStyle,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, module,
                              nullptr);
    if (window_ == nullptr)
        throw std::runtime_error("the window cannot be created");
    // The object is stored before the procedure is swapped in, so Procedure finds it from the
    // first message on; messages before this went to DefWindowProcW.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Form::Procedure));
    if (mainForm == nullptr)
        mainForm = window_;
    // The density is read before the controls exist; ApplyDpi needs both.
    dpi_ = DpiOf(window_);
    CreateControls();
    ApplyDpi();
    const form::Rect& client = description_.controls.front().place;
    // Only the width and height of this frame are used; SWP_NOMOVE keeps the default place until
    // Show centres the window.
    const RECT frame = FrameAround({0, 0, form::Scaled(client.width, dpi_), form::Scaled(client.height, dpi_)},
                                   FormStyle, FormExStyle, dpi_);
    SetWindowPos(window_, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Layout();
}

Form::~Form()
{
    if (IsWindow(window_)) {
        // Cleared first, so messages sent while the window is destroyed go to DefWindowProcW; a
        // main form destroyed here therefore posts no quit message.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (mainForm == window_)
        mainForm = nullptr;
}

HWND Form::Control(std::string_view name) const
{
    // The first control of that name wins.
    for (const Placed& placed : placed_)
        if (placed.design->name == name)
            return placed.window;
    throw std::out_of_range("no control named " + std::string(name));
}

void Form::OnClick(std::string_view button, std::function<void()> handler)
{
    // One handler a button; a later one replaces the earlier.
    clicks_[std::string(button)] = std::move(handler);
}

void Form::CreateControls()
{
    // The form is its own parent at index 0, which Layout never reads.
    placed_.push_back({&description_.controls.front(), window_, 0});
    for (const form::Control& control : description_.controls.subspan(1)) {
        const auto parent = std::find_if(placed_.begin(), placed_.end(),
                                         [&](const Placed& placed) { return placed.design->name == control.parent; });
        if (parent == placed_.end())
            throw std::logic_error("a control comes before its parent");
        // The index is taken before push_back, which can move placed_ and leave the iterator
        // dangling; an index also stays good as placed_ grows.
        const std::size_t parentIndex = static_cast<std::size_t>(parent - placed_.begin());
        const HWND window = CreateControl(control, placed_[parentIndex].window);
        placed_.push_back({&control, window, parentIndex});
    }
}

HWND Form::CreateControl(const form::Control& control, HWND parent)
{
    std::wstring text;
    // Every child starts at zero size; Layout gives it its place.
    const auto child = [&](DWORD exStyle, const wchar_t* className, DWORD style) {
        return CreateWindowExW(exStyle, className, Text(control, text), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
                               0, 0, 0, 0, parent, nullptr, module_, nullptr);
    };
    switch (control.kind) {
    case form::Kind::Panel:
        return CreatePanel(module_, parent, Text(control, text),
                           {control.bevelOuter, control.bevelInner, control.borderWidth, !control.text.empty()});
    case form::Kind::StatusBar: {
        // Placed by the anchors like every other control; the grip resizes the form.
        const HWND bar = child(0, STATUSCLASSNAMEW, SBARS_SIZEGRIP | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER);
        int rightEnd = -1;  // the only part reaches to the bar's right end
        SendMessageW(bar, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&rightEnd));
        SendMessageW(bar, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(Text(control, text)));
        return bar;
    }
    case form::Kind::Label:
        return child(0, WC_STATICW, SS_LEFT | SS_NOPREFIX);
    case form::Kind::Memo: {
        // A flat one-pixel frame; no scroll bars, so long lines wrap.
        const HWND memo = child(0, WC_EDITW, WS_BORDER | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL);
        // The form keeps one memo; a second would replace the first here.
        memo_ = std::make_unique<MemoControl>(memo);
        memoWindow_ = memo;
        return memo;
    }
    case form::Kind::RadioGroup: {
        PanelLook plain;
        plain.clipsChildren = false;
        // The container is what placed_ records and anchors; the group box and buttons inside it
        // are placed by ArrangeRadioButtons and given the font apart in ApplyDpi.
        const HWND container = CreatePanel(module_, parent, Text(control, text), plain);
        std::vector<HWND> buttons;
        for (std::size_t i = 0; i < description_.radioItems.size(); ++i) {
            const std::wstring item(description_.radioItems[i].begin(), description_.radioItems[i].end());
            // WS_GROUP on the first button starts the run of buttons that checks one another.
            buttons.push_back(CreateWindowExW(0, WC_BUTTONW, item.c_str(),
                                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_AUTORADIOBUTTON
                                                  | (i == 0 ? WS_GROUP : 0),
                                              0, 0, 0, 0, container, nullptr, module_, nullptr));
        }
        // Below its buttons, so that it never paints over them.
        const HWND groupBox = CreateWindowExW(0, WC_BUTTONW, Text(control, text),
                                              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_GROUPBOX, 0, 0, 0, 0,
                                              container, nullptr, module_, nullptr);
        SetWindowPos(groupBox, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        radioGroup_ = std::make_unique<RadioGroupControl>(groupBox, std::move(buttons));
        // The group always starts with its first item checked.
        radioGroup_->SetItemIndex(0);
        return container;
    }
    case form::Kind::ListView: {
        const HWND list = child(WS_EX_CLIENTEDGE, WC_LISTVIEWW,
                                WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER);
        // Clicking any cell selects the whole row.
        SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
        for (std::size_t i = 0; i < description_.listColumns.size(); ++i) {
            std::wstring caption(description_.listColumns[i].caption.begin(), description_.listColumns[i].caption.end());
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = caption.data();
            // Design widths for now; ApplyDpi scales them.
            column.cx = description_.listColumns[i].width;
            SendMessageW(list, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        }
        DrawHeadingsWithRoom(list);
        list_ = std::make_unique<ReportControl>(list);
        listWindow_ = list;
        return list;
    }
    case form::Kind::Button:
        return child(0, WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON);
    // A Form kind is valid only as the first control, which is never created here.
    case form::Kind::Form:
        break;
    }
    throw std::logic_error("a form inside a form");
}

void Form::ApplyDpi()
{
    LOGFONTW tahoma{};
    // A negative height asks for a character height in pixels: 11 at 96 dpi, 17 at 144.
    tahoma.lfHeight = -form::Scaled(11, dpi_);  // 8 points
    tahoma.lfCharSet = DEFAULT_CHARSET;
    lstrcpyW(tahoma.lfFaceName, L"Tahoma");
    font_.reset(CreateFontIndirectW(&tahoma));
    const auto setFont = [this](HWND window) { SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), TRUE); };
    for (const Placed& placed : placed_) {
        // The status bar keeps the system's font.
        if (placed.design->kind != form::Kind::StatusBar && placed.design->kind != form::Kind::Form)
            setFont(placed.window);
    }
    // radioGroup_ is used without a check, so the form needs a radio group.
    setFont(radioGroup_->GroupBox());
    for (HWND button : radioGroup_->Buttons())
        setFont(button);
    // The buttons let go of the old icons before they are destroyed.
    std::vector<IconHandle> glyphs;
    for (const form::Glyph& glyph : description_.glyphs) {
        IconHandle icon = GlyphIcon(module_, glyph.resource, glyph.resource + 1, glyph.size,
                                    form::Scaled(glyph.size, dpi_));
        SendMessageW(Control(glyph.button), BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon.get()));
        glyphs.push_back(std::move(icon));
    }
    // The old icons sit in glyphs now and are destroyed at the end of this method, after each
    // button holds its new one.
    glyphs_.swap(glyphs);
    for (std::size_t i = 0; i < description_.listColumns.size(); ++i)
        SendMessageW(listWindow_, LVM_SETCOLUMNWIDTH, i, form::Scaled(description_.listColumns[i].width, dpi_));
}

void Form::Layout()
{
    // sizes holds each placed control's size now; parents precede their children, so a parent's
    // size is set before any child reads it.
    std::vector<form::Size> sizes(placed_.size());
    RECT client;
    GetClientRect(window_, &client);
    sizes[0] = {client.right, client.bottom};
    for (std::size_t i = 1; i < placed_.size(); ++i) {
        const form::Control& design = *placed_[i].design;
        const form::Control& parentDesign = *placed_[placed_[i].parent].design;
        // For example, a control 8 from the left and 100 wide in a 300-wide design parent,
        // anchored left and right, at 96 dpi in a parent now 400 wide: far distance 192, width 400
        // - 8 - 192 = 200.
        form::Rect place = form::Anchored(design.place, design.anchors,
                                          {parentDesign.place.width, parentDesign.place.height},
                                          sizes[placed_[i].parent], dpi_);
        if (design.kind == form::Kind::Label) {
            // A label sizes itself to its text, with room for what overhangs.
            const WindowDc dc = DcOf(placed_[i].window);
            const HGDIOBJ previous = SelectObject(dc.get(), font_.get());
            const SIZE room = RoomForText(dc.get(), design.text);
            SelectObject(dc.get(), previous);
            // The label keeps its anchored corner; only its size follows the text in the form's
            // font.
            place.width = room.cx;
            place.height = room.cy;
        }
        sizes[i] = {place.width, place.height};
        MoveWindow(placed_[i].window, place.left, place.top, place.width, place.height, TRUE);
        if (design.kind == form::Kind::RadioGroup)
            ArrangeRadioButtons(place.width, place.height);
    }
}

void Form::ArrangeRadioButtons(int width, int height)
{
    MoveWindow(radioGroup_->GroupBox(), 0, 0, width, height, TRUE);
    // The buttons share the height under the group's caption evenly.
    TEXTMETRICW metrics{};
    {
        const WindowDc dc = DcOf(radioGroup_->GroupBox());
        const HGDIOBJ previous = SelectObject(dc.get(), font_.get());
        GetTextMetricsW(dc.get(), &metrics);
        SelectObject(dc.get(), previous);
    }
    const std::vector<HWND>& buttons = radioGroup_->Buttons();
    // The caption takes one line of the font's height at the top.
    const int top = metrics.tmHeight;
    const int rows = static_cast<int>(buttons.size());
    const int room = height - top - form::Scaled(2, dpi_);
    const int left = form::Scaled(8, dpi_);
    for (int i = 0; i < rows; ++i) {
        // Integer division spreads the rest: height 100 at 96 dpi, top 13, room 85, three buttons
        // start at 13, 41 and 69 with heights 28, 28 and 29. With no buttons the loop never
        // divides.
        const int y = top + room * i / rows;
        MoveWindow(buttons[static_cast<std::size_t>(i)], left, y, width - left - form::Scaled(4, dpi_),
                   top + room * (i + 1) / rows - y, TRUE);
    }
}

void Form::Show()
{
    RECT frame;
    GetWindowRect(window_, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& area = monitor.rcWork;
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred on the work area of the nearest monitor, so the taskbar never covers it.
    SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // OnShow runs while the window is still hidden.
    if (OnShow)
        OnShow();
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    // The description needs at least one tab stop.
    SetFocus(TabStops().front());
}

// Posted, so the window is destroyed from the message loop, after the caller returns.
void Form::Close() { PostMessageW(window_, WM_CLOSE, 0, 0); }

LRESULT CALLBACK Form::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* form = reinterpret_cast<Form*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // No object before the constructor stores it or after the destructor clears it.
    if (form == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    return form->Handle(message, wParam, lParam);
}

LRESULT Form::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_SIZE:
        Layout();
        return 0;
    case WM_GETMINMAXINFO: {
        const form::Rect& least = description_.minimumClientSize;
        const RECT frame = FrameAround({0, 0, form::Scaled(least.width, dpi_), form::Scaled(least.height, dpi_)},
                                       FormStyle, FormExStyle, dpi_);
        auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
        // The least client size in the current density, turned into the frame size that Windows
        // limits.
        limits->ptMinTrackSize = {frame.right - frame.left, frame.bottom - frame.top};
        return 0;
    }
    case 0x02E0: {  // WM_DPICHANGED: the window is on a screen of another density
        // The high word holds the new vertical density.
        dpi_ = HIWORD(wParam);
        // The new font and glyphs come first, so the resize that follows lays out with them.
        ApplyDpi();
        const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        Layout();
        return 0;
    }
    case WM_COMMAND:
        // A zero lParam is a menu or accelerator, not a control.
        if (HIWORD(wParam) == BN_CLICKED && lParam != 0)
            Command(reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_ACTIVATE:
        // The focus comes back to the control that had it, after a box too.
        if (LOWORD(wParam) == WA_INACTIVE) {
            // Only a control of this form is remembered.
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window_, focus))
                focused_ = focus;
        } else {
            // A remembered control that has since been destroyed gives way to the first tab stop.
            SetFocus(focused_ != nullptr && IsWindow(focused_) ? focused_ : TabStops().front());
        }
        return 0;
    case WM_CLOSE:
        DestroyWindow(window_);
        return 0;
    case WM_DESTROY:
        // Only the main form ends the loop, with exit code 0.
        if (window_ == mainForm)
            PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void Form::Command(HWND control)
{
    // A click that the radio group takes goes no further.
    if (radioGroup_ && radioGroup_->Clicked(control))
        return;
    for (const Placed& placed : placed_) {
        if (placed.window != control)
            continue;
        // A name without a handler, or with an empty one, does nothing.
        if (const auto click = clicks_.find(placed.design->name); click != clicks_.end() && click->second)
            click->second();
        return;
    }
}

std::vector<HWND> Form::TabStops() const
{
    std::vector<HWND> stops;
    for (std::string_view name : description_.tabOrder) {
        const HWND control = Control(name);
        // The radio group's container is not focusable; its checked button (or first) stands for
        // it in the order.
        stops.push_back(radioGroup_ && control == GetParent(radioGroup_->GroupBox()) ? radioGroup_->TabStop()
                                                                                     : control);
    }
    return stops;
}

bool Form::MoveFocus(bool backwards)
{
    const std::vector<HWND> stops = TabStops();
    const HWND focus = GetFocus();
    auto at = std::find(stops.begin(), stops.end(), focus);
    // From a radio button that is not the group's stop, the group's stop counts.
    if (at == stops.end() && radioGroup_
        && std::ranges::find(radioGroup_->Buttons(), focus) != radioGroup_->Buttons().end())
        at = std::find(stops.begin(), stops.end(), radioGroup_->TabStop());
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(stops.size());
    // From outside the order, forward goes to the first stop and backward to the last: with 4
    // stops, backward from 0 gives (-1 % 4 + 4) % 4 = 3.
    std::ptrdiff_t index = at == stops.end() ? (backwards ? 0 : -1) : at - stops.begin();
    index = ((backwards ? index - 1 : index + 1) % count + count) % count;
    SetFocus(stops[static_cast<std::size_t>(index)]);
    // Always true, so Tab never reaches a control itself.
    return true;
}

bool Form::MoveRadioCheck(int step)
{
    const std::vector<HWND>& buttons = radioGroup_->Buttons();
    const auto at = std::find(buttons.begin(), buttons.end(), GetFocus());
    // Arrow keys anywhere else go on to the focused control.
    if (at == buttons.end())
        return false;
    const int count = static_cast<int>(buttons.size());
    // Wraps both ways: at the first of 3 buttons, -1 gives the third.
    const int index = ((static_cast<int>(at - buttons.begin()) + step) % count + count) % count;
    SetFocus(buttons[static_cast<std::size_t>(index)]);
    // Focus alone does not check the button; the group is told of it here.
    radioGroup_->Clicked(buttons[static_cast<std::size_t>(index)]);
    return true;
}

bool Form::ClickAccessKey(wchar_t letter)
{
    // Both sides are upper-cased, so Alt+k and Alt+K find "&Kapat".
    const wchar_t wanted =
        static_cast<wchar_t>(reinterpret_cast<UINT_PTR>(CharUpperW(reinterpret_cast<wchar_t*>(letter))));
    for (const Placed& placed : placed_) {
        // The first enabled button in description order wins; disabled ones are skipped.
        if (placed.design->kind == form::Kind::Button && AccessKeyOf(placed.window) == wanted
            && IsWindowEnabled(placed.window)) {
            SetFocus(placed.window);
            Click(placed.window);
            return true;
        }
    }
    // An unmatched key goes on to the system.
    return false;
}

// BM_CLICK makes the button report BN_CLICKED, as a real click does.
void Form::Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

bool Form::PreTranslate(const MSG& message)
{
    // IsChild covers every descendant, so keys in a panel or the radio group count.
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd))
        return false;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    if (message.message == WM_SYSCHAR)
        return ClickAccessKey(static_cast<wchar_t>(message.wParam));
    // Keys with Ctrl held go on untouched.
    if (message.message != WM_KEYDOWN || control)
        return false;
    switch (message.wParam) {
    case VK_TAB:
        return MoveFocus(GetKeyState(VK_SHIFT) < 0);
    case VK_ESCAPE:
        // The memo takes Esc for itself, as multi-line text fields do.
        if (memoWindow_ != nullptr && GetFocus() == memoWindow_)
            return false;
        // Esc clicks the description's cancel button.
        Click(Control(description_.cancelButton));
        return true;
    case VK_RETURN:
        // Return clicks only a focused push button; other controls keep the key.
        if (!IsPushButton(GetFocus()))
            return false;
        Click(GetFocus());
        return true;
    case VK_UP:
    case VK_LEFT:
        return MoveRadioCheck(-1);
    case VK_DOWN:
    case VK_RIGHT:
        return MoveRadioCheck(1);
    }
    return false;
}

}  // namespace toolkit::win32

namespace toolkit::win32 {

int RunMessageLoop(Form& form)
{
    MSG message;
    // GetMessageW gives 0 for WM_QUIT and -1 on failure; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A consumed message is not translated, so it yields no character message.
        if (form.PreTranslate(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // After WM_QUIT, wParam holds the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

}  // namespace toolkit::win32
