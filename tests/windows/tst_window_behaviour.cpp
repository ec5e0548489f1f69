// The window of the system's own controls over the scripted system: when it
// scans, the closing commands with each answer of their boxes, the boxes
// themselves, an error in a handler, and the keyboard (Tab, access keys,
// Enter, Esc, the arrow keys in the radio group).

#include <string>

#include "WindowFixture.h"
#include "check/Check.h"
#include "toolkit/SysUtils.h"

using namespace winwindow;

namespace {

// Holder 4001's path; the list splits it into the file name "program.exe" for column 2 and the
// folder "C:\Uygulamalar\Ağ Araçları\" for column 3, keeping the folder's trailing backslash.
const std::u16string ProgramPath = u"C:\\Uygulamalar\\Ağ Araçları\\program.exe";

// The window shown with the first profile's rows of two holders, 4001 and 4002.
struct TwoHolders : WindowFixture {
    // Both holders are registered before show(), so the scan made on showing can list them: the
    // first test expects two rows right after construction, with no other call.
    TwoHolders()
    {
        holder(4001, ProgramPath, 0);
        holder(4002, u"C:\\Diğer\\other.exe", 1);
        show();
    }
};

// Vector equality, so order and count matter: {4001, 4002} does not match {4002, 4001}, and a
// process ended twice would show up as an extra entry.
bool Terminated(const fake::FakeSystem& system, std::vector<DWORD> pids) { return system.terminated == pids; }

}  // namespace

// --- when the window scans ---

TEST_CASE(showingScansOnceAndListsTheHolders)
{
    TwoHolders f;
    CHECK(f.scanned(0, 1));
    CHECK_EQ(f.rows(), 2);
    CHECK_EQ(f.window.Window.List().SubItem(0, 1), std::u16string(u"4001"));
    CHECK_EQ(f.window.Window.List().SubItem(0, 2), std::u16string(u"program.exe"));
    CHECK_EQ(f.window.Window.List().SubItem(0, 3), std::u16string(u"C:\\Uygulamalar\\Ağ Araçları\\"));
    // The memo describes the chosen item (index 0) with CRLF line breaks, the breaks a multi-line
    // edit control shows.
    CHECK_EQ(TextOf(f.control("Memo1")), std::u16string(u"Uygulama: Corvalis.exe\r\nTCP Portlar: 1024\r\n"
                                                        u"UDP Portlar: 1025,16060,16061,16062,1033,16082,1035,"
                                                        u"1027,17030,17031"));
}

TEST_CASE(choosingAnotherItemScansItOnceAndTheChosenOneNothing)
{
    WindowFixture f;
    f.show();
    // Scans made by show() are forgotten here, so only the click's scans are counted.
    f.forgetCalls();
    Click(f.radioButton(2));
    CHECK_EQ(f.form().RadioGroup().ItemIndex(), 2);
    CHECK(f.scanned(2, 1));
    // Forgotten again so that the second click on the same, already checked button is measured on
    // its own.
    f.forgetCalls();
    Click(f.radioButton(2));
    CHECK(f.scanned(2, 0));
    // The button stays checked although nothing was scanned.
    CHECK_EQ(SendMessageW(f.radioButton(2), BM_GETCHECK, 0, 0), BST_CHECKED);
}

TEST_CASE(refreshScansOnceAndKeepsTheChoice)
{
    WindowFixture f;
    f.show();
    Click(f.radioButton(6));
    // Forgotten after choosing item 6, so the expected single scan belongs to the refresh alone.
    f.forgetCalls();
    Click(f.control("BitBtn4"));
    CHECK(f.scanned(6, 1));
    CHECK_EQ(f.form().RadioGroup().ItemIndex(), 6);
}

// --- the closing commands and their boxes ---

TEST_CASE(closeSelectedEndsTheProcessOnlyWhenTamamIsChosen)
{
    // Only the two answers that pick TAMAM, clicking it or pressing Enter on it as the default
    // button, end the process; every other way of leaving the box ends nothing.
    const struct {
        const char* name;
        Answer answer;
        bool ends;
    } rows[] = {
        {"TAMAM clicked", Answer::ClickOk, true},  {"Enter on the default", Answer::Enter, true},
        {"Vazgeç clicked", Answer::ClickCancel, false}, {"Esc", Answer::Escape, false},
        {"the close box", Answer::CloseBox, false},
    };
    for (const auto& row : rows) {
        check::Row named(row.name);
        // A fresh fixture for each row, so ends and scans from one row are not counted in the
        // next.
        TwoHolders f;
        // Row 1 holds 4002, hence the expected {4002}.
        f.select(1);
        f.forgetCalls();
        BoxAnswerer answerer(f.thread(), {row.answer});
        Click(f.control("BitBtn1"));
        CHECK_EQ(answerer.Seen().size(), std::size_t(1));
        CHECK(Terminated(f.system, row.ends ? std::vector<DWORD>{4002} : std::vector<DWORD>{}));
        // The rescan follows an end only: one scan when TAMAM was chosen, none otherwise.
        CHECK(f.scanned(0, row.ends ? 1 : 0));
    }
}

TEST_CASE(theConfirmationBoxAsksInTurkishWithTamamAsDefault)
{
    TwoHolders f;
    f.select(0);
    // Escape is chosen so nothing is ended; this test reads only the box.
    BoxAnswerer answerer(f.thread(), {Answer::Escape});
    Click(f.control("BitBtn1"));
    CHECK_EQ(answerer.Seen().size(), std::size_t(1));
    const BoxSeen& box = answerer.Seen().front();
    CHECK_EQ(box.caption, std::u16string(u"Onay"));
    // Built from row 0's PID and file name: "4001" and "program.exe".
    CHECK_EQ(box.text, std::u16string(u"4001 - program.exe uygulaması sonlandırılsın mı?"));
    CHECK_EQ(box.buttons, (std::vector<std::u16string>{u"TAMAM", u"Vazgeç"}));
    CHECK_EQ(box.defaultButton, std::u16string(u"TAMAM"));
    CHECK(box.icon == BoxIcon::Question);
    CHECK(box.owner == f.form().Handle());  // modal to the window
}

TEST_CASE(closeSelectedWithoutASelectedRowAsksNothing)
{
    // No select() call, so no row is selected; the click must neither ask, end nor scan anything.
    TwoHolders f;
    f.forgetCalls();
    Click(f.control("BitBtn1"));
    CHECK(Terminated(f.system, {}));
    CHECK(f.scanned(0, 0));
}

TEST_CASE(closeAllEndsEveryListedProcessOnTamamAndScansOnce)
{
    const struct {
        const char* name;
        Answer answer;
        std::vector<DWORD> ended;
    } rows[] = {{"TAMAM", Answer::ClickOk, {4001, 4002}}, {"Vazgeç", Answer::ClickCancel, {}}};
    for (const auto& row : rows) {
        check::Row named(row.name);
        TwoHolders f;
        f.forgetCalls();
        BoxAnswerer answerer(f.thread(), {row.answer});
        Click(f.control("BitBtn2"));
        CHECK_EQ(answerer.Seen().size(), std::size_t(1));
        CHECK_EQ(answerer.Seen().front().text, std::u16string(u"Listedeki tüm uygulamalar sonlandırılsın mı?"));
        CHECK(Terminated(f.system, row.ended));
        // The expected scan count follows from whether anything ended: 1 for TAMAM, 0 for Vazgeç.
        CHECK(f.scanned(0, row.ended.empty() ? 0 : 1));
    }
}

TEST_CASE(aRefusedOpenRescansSilently)
{
    TwoHolders f;
    f.system.processes[4001].openError = 5;  // access denied
    f.select(0);
    f.forgetCalls();
    BoxAnswerer answerer(f.thread(), {Answer::ClickOk});
    Click(f.control("BitBtn1"));
    CHECK_EQ(answerer.Seen().size(), std::size_t(1));  // the question only
    // Although the open was refused and nothing ended, the list is still rescanned, and no error
    // box follows the question.
    CHECK(f.scanned(0, 1));
}

TEST_CASE(aRefusedTerminationShowsThePlainErrorMessage)
{
    TwoHolders f;
    // The same error code as in the previous test, but given at termination rather than at
    // opening, where it leads to an error box instead.
    f.system.processes[4001].terminateError = 5;
    f.select(0);
    f.forgetCalls();
    // Two answers: one for the question, then one for the error message.
    BoxAnswerer answerer(f.thread(), {Answer::ClickOk, Answer::ClickOk});
    Click(f.control("BitBtn1"));
    CHECK_EQ(answerer.Seen().size(), std::size_t(2));
    const BoxSeen& message = answerer.Seen()[1];
    CHECK_EQ(message.caption, std::u16string(u"QXPort"));
    CHECK_EQ(message.text, std::u16string(u"HATA: program.exe uygulaması sonlandırılamadı."));
    CHECK_EQ(message.buttons, std::vector<std::u16string>{u"TAMAM"});
    CHECK(message.icon == BoxIcon::None);
    // Unlike a refused open, a refused termination does not rescan.
    CHECK(f.scanned(0, 0));
}

TEST_CASE(anErrorLeavingAHandlerGoesToTheErrorBoxAndTheWindowGoesOn)
{
    WindowFixture f;
    f.show();
    // Makes the UDP table read made by the refresh's scan throw.
    f.system.onUdpTableCall = [] { throw toolkit::Exception("Tablo okunamadı"); };
    BoxAnswerer answerer(f.thread(), {Answer::Enter});
    Click(f.control("BitBtn4"));
    CHECK_EQ(answerer.Seen().size(), std::size_t(1));
    const BoxSeen& box = answerer.Seen().front();
    CHECK_EQ(box.caption, std::u16string(u"QXPort"));
    // The box adds a full stop to the exception's message "Tablo okunamadı".
    CHECK_EQ(box.text, std::u16string(u"Tablo okunamadı."));
    CHECK_EQ(box.buttons, std::vector<std::u16string>{u"TAMAM"});
    CHECK(box.icon == BoxIcon::Stop);
    CHECK(IsWindow(f.form().Handle()));
}

// --- the keyboard ---

TEST_CASE(tabRunsThroughTheTabStopsInOrderAndBack)
{
    WindowFixture f;
    f.show();
    // Checking button 3 makes it the radio group's tab stop, which is why the order starts with
    // it.
    Click(f.radioButton(3));
    const std::vector<HWND> order = {f.radioButton(3), f.control("ListView1"), f.control("BitBtn4"),
                                     f.control("BitBtn1"),  f.control("BitBtn2"),   f.control("BitBtn3")};
    SetFocus(order.front());
    // step % size wraps around: the sixth Tab gives 6 % 6 = 0 and lands back on radio button 3.
    for (std::size_t step = 1; step <= order.size(); ++step) {
        check::Row named("Tab " + std::to_string(step));
        PressKey(f.form(), VK_TAB);
        CHECK(GetFocus() == order[step % order.size()]);
    }
    // Walks back from order[0]: the first Shift+Tab (step 6) expects order[5], BitBtn3, and the
    // last (step 1) expects order[0].
    for (std::size_t step = order.size(); step > 0; --step) {
        check::Row named("Shift+Tab to " + std::to_string(step - 1));
        PressKey(f.form(), VK_TAB, true);
        CHECK(GetFocus() == order[step - 1]);
    }
}

TEST_CASE(arrowKeysMoveTheChoiceAndScan)
{
    WindowFixture f;
    f.show();
    SetFocus(f.radioButton(0));
    f.forgetCalls();
    PressKey(f.form(), VK_DOWN);
    CHECK_EQ(f.form().RadioGroup().ItemIndex(), 1);
    CHECK(GetFocus() == f.radioButton(1));
    CHECK(f.scanned(1, 1));
}

TEST_CASE(accessKeysClickTheirButtons)
{
    const struct {
        wchar_t letter;
        const char* button;
        int boxes;
    } rows[] = {{L'a', "BitBtn4", 0}, {L'S', "BitBtn1", 1}, {L't', "BitBtn2", 1}};
    for (const auto& row : rows) {
        check::Row named(row.button);
        TwoHolders f;
        f.select(0);
        f.forgetCalls();
        // One Escape for each box expected, and none for the refresh row.
        BoxAnswerer answerer(f.thread(), std::vector<Answer>(static_cast<std::size_t>(row.boxes), Answer::Escape));
        PressAlt(f.form(), row.letter);
        CHECK_EQ(answerer.Seen().size(), static_cast<std::size_t>(row.boxes));
        // A scan is expected only in the row that opens no box, because the questions are refused.
        CHECK(f.scanned(0, row.boxes == 0 ? 1 : 0));
    }
}

TEST_CASE(enterClicksTheFocusedButton)
{
    WindowFixture f;
    f.show();
    // With the focus on BitBtn4, Enter clicks the refresh, which scans item 0.
    SetFocus(f.control("BitBtn4"));
    f.forgetCalls();
    PressKey(f.form(), VK_RETURN);
    CHECK(f.scanned(0, 1));
}

TEST_CASE(escapeKapatAndAltKEndTheLoopWithExitCode0)
{
    const struct {
        const char* name;
        const char* focus;
        // A plain function pointer, to which the captureless lambdas in the rows convert.
        void (*act)(WindowFixture&);
    } rows[] = {
        {"Esc in the radio group", "RadioGroup1", [](WindowFixture& f) { PressKey(f.form(), VK_ESCAPE); }},
        {"Esc in the list", "ListView1", [](WindowFixture& f) { PressKey(f.form(), VK_ESCAPE); }},
        {"Alt+K", "BitBtn4", [](WindowFixture& f) { PressAlt(f.form(), L'k'); }},
        {"Kapat clicked", "BitBtn1", [](WindowFixture& f) { Click(f.control("BitBtn3")); }},
        {"the close box", "BitBtn2",
         [](WindowFixture& f) { PostMessageW(f.form().Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& row : rows) {
        check::Row named(row.name);
        WindowFixture f;
        f.show();
        // RadioGroup1 is not looked up through control(); its first button takes the focus
        // instead.
        SetFocus(std::string(row.focus) == "RadioGroup1" ? f.radioButton(0) : f.control(row.focus));
        row.act(f);
        int exitCode = -1;
        // Pump must report that the message loop ended and fill in the exit code, which starts at
        // -1 so that an unfilled code fails the check.
        CHECK(Pump(f.form(), &exitCode));
        CHECK_EQ(exitCode, 0);
        CHECK(!IsWindow(f.form().Handle()));
    }
}

TEST_CASE(escapeInTheMemoLeavesTheWindowOpen)
{
    WindowFixture f;
    f.show();
    SetFocus(f.control("Memo1"));
    PressKey(f.form(), VK_ESCAPE);
    // Esc in the memo must not end the loop.
    CHECK(!Pump(f.form()));
    CHECK(IsWindow(f.form().Handle()));
}
