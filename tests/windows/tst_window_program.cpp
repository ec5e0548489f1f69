// QXPort.exe itself, started by the test from a folder of its own and driven
// from outside: how it ends (exit code 0), which application it preselects
// from the executables beside it, and, on the real system, a holder of a
// profile's UDP port that it lists and ends with "TAMAM".

#include <string>
#include <vector>

#include "Child.h"
#include "ProgramDriver.h"
#include "WindowDriver.h"
#include "check/Check.h"
#include "platform/Utf8Text.h"

using namespace winwindow;

namespace {

std::u16string Built(const std::u16string& file) { return winsys::OwnFolder() + file; }

// The program copied alone into a new folder, with the files named beside it.
struct Placed {
    Folder folder;
    explicit Placed(const std::u16string& name, const std::vector<std::u16string>& files = {},
                    const std::vector<std::u16string>& folders = {})
        : folder(name)
    {
        if (!folder.copy(Built(u"QXPort.exe"), u"QXPort.exe"))
            FAIL("the program cannot be copied");
        for (const std::u16string& file : files)
            folder.addFile(file);
        for (const std::u16string& subfolder : folders)
            folder.addFolder(subfolder);
    }
    std::u16string program() const { return folder.path() + u"QXPort.exe"; }
};

int CheckedItem(const Program& program)
{
    const char16_t* items[] = {u"Corvalis", u"Pimsel", u"Oblavo", u"Quenlor", u"Zendra", u"Brisvand", u"Telmora"};
    for (int i = 0; i < 7; ++i)
        if (SendMessageW(program.control(u"Button", items[i]), BM_GETCHECK, 0, 0) == BST_CHECKED)
            return i;
    return -1;
}

// The system's calling convention, which a lambda cannot have on 32-bit Windows.
BOOL CALLBACK NoteEdit(HWND child, LPARAM found)
{
    if (ClassOf(child) == u"Edit") {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

// The memo's text lives in its own process: asked for by message.
std::u16string MemoFirstLine(HWND window)
{
    HWND memo = nullptr;
    EnumChildWindows(window, NoteEdit, reinterpret_cast<LPARAM>(&memo));
    std::u16string text(4096, u'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(memo, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()))));
    return text.substr(0, text.find(u'\r'));
}

}  // namespace

TEST_CASE(escKapatAltKAndTheCloseBoxEndTheProgramWithExitCode0)
{
    const struct {
        const char* name;
        void (*act)(Program&, HWND window);
    } rows[] = {
        {"Esc", [](Program& p, HWND) { PostMessageW(p.focus(), WM_KEYDOWN, VK_ESCAPE, 1); }},
        {"Alt+K", [](Program& p, HWND) { PostMessageW(p.focus(), WM_SYSCHAR, L'k', 1 | (1 << 29)); }},
        {"Kapat clicked", [](Program& p, HWND) { PostMessageW(p.control(u"Button", u"&Kapat"), BM_CLICK, 0, 0); }},
        {"the close box", [](Program&, HWND window) { PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto& row : rows) {
        check::Row named(row.name);
        Placed placed(u"qxport-ending");
        Program program(placed.program());
        const HWND window = program.waitForWindow();
        CHECK(window != nullptr);
        row.act(program, window);
        CHECK_EQ(program.waitForExit(), 0L);
    }
}

TEST_CASE(theFirstApplicationFoundBesideTheProgramIsPreselected)
{
    const struct {
        const char* name;
        std::vector<std::u16string> files;
        std::vector<std::u16string> folders;
        int item;
        std::u16string firstLine;
    } rows[] = {
        {"none", {}, {}, 0, u"Uygulama: Corvalis.exe"},
        {"Pimsel and Zendra", {u"Zendra.exe", u"Pimsel.exe"}, {}, 1, u"Uygulama: Pimsel.exe"},
        {"Brisvand only", {u"Brisvand.exe"}, {}, 0, u"Uygulama: Corvalis.exe"},
        {"Telmora only", {u"Telmora.exe"}, {}, 6, u"Uygulama: Telmora.exe"},
        {"a folder named Corvalis.exe", {u"Oblavo.exe"}, {u"Corvalis.exe"}, 2, u"Uygulama: Oblavo.exe"},
    };
    for (const auto& row : rows) {
        check::Row named(row.name);
        Placed placed(u"qxport-preselection", row.files, row.folders);
        Program program(placed.program());
        const HWND window = program.waitForWindow();
        CHECK(window != nullptr);
        CHECK_EQ(CheckedItem(program), row.item);
        CHECK_EQ(MemoFirstLine(window), row.firstLine);
        PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        CHECK_EQ(program.waitForExit(), 0L);
    }
}

// Telmora's port 1036 UDP, held by the test's own child under the name
// "holder.exe"; the datagram it sends itself makes Wine name its owner.
TEST_CASE(aHolderOfAProfilesUdpPortIsListedAndEndedWithTamam)
{
    Placed placed(u"qxport-holder", {u"Telmora.exe"});
    placed.folder.copy(Built(u"qxport_win_child.exe"), u"holder.exe");
    winsys::Child holder(placed.folder.path() + u"holder.exe", u"udp 1036");
    CHECK(holder.waitUntilReady());
    Program program(placed.program());
    const HWND window = program.waitForWindow();
    CHECK(window != nullptr);
    const HWND list = program.control(u"SysListView32", u"Programın düzgün çalışması için gerekli TCP ve UDP "
                                                        u"portları aşağıdaki uygulamalar tarafından "
                                                        u"kullanılmaktadır.");
    CHECK(list != nullptr);
    CHECK_EQ(program.rows(list), 1);
    CHECK_EQ(program.cell(list, 0, 0), std::u16string(u"1036"));
    CHECK_EQ(program.cell(list, 0, 1), std::u16string(u"UDP"));
    CHECK_EQ(program.cell(list, 0, 2), platform::Utf8ToUtf16(std::to_string(holder.pid())));
    CHECK_EQ(program.cell(list, 0, 3), std::u16string(u"holder.exe"));
    CHECK_EQ(program.cell(list, 0, 4), placed.folder.path());

    program.selectRow(list, 0);
    PostMessageW(program.control(u"Button", u"&Seçilen Programı Kapat"), BM_CLICK, 0, 0);
    const HWND box = program.waitForBox();
    CHECK(box != nullptr);
    CHECK_EQ(TextOf(box), std::u16string(u"Onay"));
    PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    CHECK(holder.waitForEnd());
    CHECK(WaitFor([&] { return program.rows(list) == 0; }));
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    CHECK_EQ(program.waitForExit(), 0L);
}
