/*
 * Drives the window from the test's own thread and answers the system's message boxes from a
 * second thread. Pump and the key helpers post input and run it through the form's PreTranslate
 * before translating and dispatching, in the same order as the program's message loop. A
 * BoxAnswerer starts its worker at construction. For each answer in turn, the worker waits for a
 * visible dialog of the watched thread and for it to become active, then records its caption,
 * text, buttons, default button, icon and owner, gives the answer, and waits for the box to go.
 * Seen and the destructor join the worker first.
 */
#include "WindowDriver.h"

#include <chrono>

namespace winwindow {

namespace {

// Each answer gets its own minute, which covers waiting for the box to appear, to turn active and
// to close.
constexpr auto BoxPatience = std::chrono::seconds(60);

// Enumeration callbacks are in the system's calling convention, which a
// lambda cannot have on 32-bit Windows.
BOOL CALLBACK NoteBox(HWND window, LPARAM result)
{
    // #32770 is the system dialog class that message boxes use; returning FALSE stops the
    // enumeration at the first visible one.
    if (IsWindowVisible(window) && ClassOf(window) == u"#32770") {
        *reinterpret_cast<HWND*>(result) = window;
        return FALSE;
    }
    return TRUE;
}

HWND BoxOf(DWORD thread)
{
    HWND found = nullptr;
    EnumThreadWindows(thread, NoteBox, reinterpret_cast<LPARAM>(&found));
    return found;
}

BoxIcon IconKind(HICON icon)
{
    if (icon == nullptr)
        return BoxIcon::None;
    // LoadIconW with a null module returns the shared system icon, so a plain handle comparison is
    // enough to tell the kinds apart.
    if (icon == LoadIconW(nullptr, IDI_QUESTION))
        return BoxIcon::Question;
    if (icon == LoadIconW(nullptr, IDI_HAND))
        return BoxIcon::Stop;
    return BoxIcon::Other;
}

BoxSeen Read(HWND box)
{
    BoxSeen seen;
    seen.caption = TextOf(box);
    seen.owner = GetWindow(box, GW_OWNER);
    // Children are walked as siblings of the first child; hidden ones are skipped, so only what
    // the user sees is recorded.
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
        if (!IsWindowVisible(child))
            continue;
        if (ClassOf(child) == u"Button") {
            seen.buttons.push_back(TextOf(child));
            // BS_TYPEMASK isolates the button type; the default button also stays in the buttons
            // list.
            if ((style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                seen.defaultButton = TextOf(child);
        } else if (ClassOf(child) == u"Static" && (style & SS_TYPEMASK) == SS_ICON) {
            seen.icon = IconKind(reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)));
        } else if (ClassOf(child) == u"Static" && !TextOf(child).empty()) {
            // Text from a later visible static with text overwrites an earlier one.
            seen.text = TextOf(child);
        }
    }
    return seen;
}

HWND FocusOf(DWORD thread)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    // Null when the thread's GUI state cannot be read.
    return GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
}

HWND ActiveOf(DWORD thread)
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(thread, &info) ? info.hwndActive : nullptr;
}

void Give(HWND box, DWORD thread, Answer answer)
{
    switch (answer) {
    case Answer::ClickOk:
        // BM_CLICK is sent, so this waits until the box's thread has handled the click.
        SendMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        break;
    case Answer::ClickCancel:
        SendMessageW(GetDlgItem(box, IDCANCEL), BM_CLICK, 0, 0);
        break;
    case Answer::Enter:
    case Answer::Escape: {
        const HWND focus = FocusOf(thread);
        const WPARAM key = answer == Answer::Enter ? VK_RETURN : VK_ESCAPE;
        // lParam 1 is a repeat count of one; the key-up value also sets the previous-state and
        // transition bits. With no focused control the keys go to the box itself.
        PostMessageW(focus != nullptr ? focus : box, WM_KEYDOWN, key, 1);
        PostMessageW(focus != nullptr ? focus : box, WM_KEYUP, key, 0xC0000001);
        break;
    }
    case Answer::CloseBox:
        PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    }
}

}  // namespace

bool Pump(toolkit::win32::Form& form, int* exitCode)
{
    MSG message;
    // Each message is first peeked without removal, so a WM_QUIT can be reported and still left in
    // the queue; only other messages are then removed and handled.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE)) {
        // The quit message stays, for the next look.
        if (message.message == WM_QUIT) {
            if (exitCode != nullptr)
                *exitCode = static_cast<int>(message.wParam);
            return true;
        }
        PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);
        // The form sees each message first; a message it handles is not translated or dispatched.
        if (form.PreTranslate(message))
            continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return false;
}

void PressKey(toolkit::win32::Form& form, UINT key, bool shift)
{
    BYTE keys[256];
    GetKeyboardState(keys);
    const BYTE shiftBefore = keys[VK_SHIFT];
    // The high bit 0x80 marks Shift as down in the thread's key state, so handlers that ask for it
    // during Pump see the wanted state. The earlier state is restored afterwards.
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(keys);
    const HWND focus = GetFocus() != nullptr ? GetFocus() : form.Handle();
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    Pump(form);
    keys[VK_SHIFT] = shiftBefore;
    SetKeyboardState(keys);
}

void PressAlt(toolkit::win32::Form& form, wchar_t letter)
{
    const HWND focus = GetFocus() != nullptr ? GetFocus() : form.Handle();
    PostMessageW(focus, WM_SYSCHAR, letter, 1 | (1 << 29));  // bit 29: Alt is down
    Pump(form);
}

void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

std::u16string TextOf(HWND window)
{
    // One extra character leaves room for the terminating null; the string is then cut to the
    // count actually copied.
    std::u16string text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, reinterpret_cast<wchar_t*>(text.data()), static_cast<int>(text.size()))));
    return text;
}

std::u16string ClassOf(HWND window)
{
    std::u16string name(64, u'\0');
    // Class names longer than 63 characters come back truncated; the names compared here are much
    // shorter.
    name.resize(static_cast<std::size_t>(GetClassNameW(window, reinterpret_cast<wchar_t*>(name.data()), 64)));
    return name;
}

// seen_ is declared before worker_, so it already exists when Run starts writing to it.
BoxAnswerer::BoxAnswerer(DWORD thread, std::vector<Answer> answers)
    : worker_(&BoxAnswerer::Run, this, thread, std::move(answers))
{
}

BoxAnswerer::~BoxAnswerer()
{
    if (worker_.joinable())
        worker_.join();
}

const std::vector<BoxSeen>& BoxAnswerer::Seen()
{
    // Joining first means seen_ is never read while the worker might still add to it.
    if (worker_.joinable())
        worker_.join();
    return seen_;
}

void BoxAnswerer::Run(DWORD thread, std::vector<Answer> answers)
{
    for (const Answer answer : answers) {
        const auto deadline = std::chrono::steady_clock::now() + BoxPatience;
        HWND box = nullptr;
        while ((box = BoxOf(thread)) == nullptr && std::chrono::steady_clock::now() < deadline)
            Sleep(10);
        // Read once it is active: its buttons are renamed as it is activated.
        while (box != nullptr && ActiveOf(thread) != box && std::chrono::steady_clock::now() < deadline)
            Sleep(10);
        // A box that never came ends the run, and any remaining answers are not given.
        if (box == nullptr)
            return;
        seen_.push_back(Read(box));
        Give(box, thread, answer);
        // Waiting until the box is destroyed keeps the next round from finding the same box again.
        while (IsWindow(box) && std::chrono::steady_clock::now() < deadline)
            Sleep(10);
    }
}

}  // namespace winwindow
