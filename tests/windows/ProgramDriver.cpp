/*
 * Drives the program under test from outside. Program starts it, finds its main window by caption,
 * and waits for focus or for a dialog box on its first thread. It reads or selects list view rows
 * by placing the message structures in the program's own memory through RemoteMemory. Folder
 * builds a scratch folder under the temporary path and removes its recorded files and subfolders
 * in its destructor.
 */
#include "ProgramDriver.h"

#include <commctrl.h>

#include "WindowDriver.h"

namespace winwindow {

namespace {

// This cast is valid because char16_t and wchar_t are both 16 bits on Windows.
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

std::u16string TemporaryFolder()
{
    std::u16string path(MAX_PATH + 1, u'\0');
    path.resize(GetTempPathW(static_cast<DWORD>(path.size()), reinterpret_cast<wchar_t*>(path.data())));
    return path;
}

// Memory lent in another process, for the messages that carry pointers.
class RemoteMemory {
public:
    // List view messages carry pointers that the control reads and writes in its own process, so
    // the structure and the text buffer must be committed there.
    RemoteMemory(HANDLE process, std::size_t size)
        : process_(process), address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE))
    {
    }
    ~RemoteMemory()
    {
        if (address_ != nullptr)
            VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    RemoteMemory(const RemoteMemory&) = delete;
    RemoteMemory& operator=(const RemoteMemory&) = delete;

    char* at(std::size_t offset) const { return static_cast<char*>(address_) + offset; }
    bool write(std::size_t offset, const void* data, std::size_t size) const
    {
        return WriteProcessMemory(process_, at(offset), data, size, nullptr);
    }
    bool read(std::size_t offset, void* data, std::size_t size) const
    {
        return ReadProcessMemory(process_, at(offset), data, size, nullptr);
    }

private:
    HANDLE process_;
    void* address_;
};

struct Search {
    DWORD pid;
    HWND found;
};

struct Wanted {
    const std::u16string& className;
    const std::u16string& text;
    HWND found;
};

// Enumeration callbacks are in the system's calling convention, which a
// lambda cannot have on 32-bit Windows.
BOOL CALLBACK NoteProgramWindow(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<Search*>(parameter);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Stops the enumeration at the first visible window of that process with the expected caption.
    if (pid == search->pid && IsWindowVisible(window) && TextOf(window) == u"Zendra Port Kontrol") {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK NoteWantedControl(HWND window, LPARAM parameter)
{
    auto* wanted = reinterpret_cast<Wanted*>(parameter);
    if (ClassOf(window) == wanted->className && TextOf(window) == wanted->text) {
        wanted->found = window;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

Folder::Folder(const std::u16string& name) : path_(TemporaryFolder() + name + u"\\")
{
    CreateDirectoryW(Wide(path_), nullptr);
}

Folder::~Folder()
{
    // Files go before subfolders and subfolders before the folder itself, since RemoveDirectoryW
    // only removes empty directories.
    for (const std::u16string& file : files_)
        DeleteFileW(Wide(path_ + file));
    for (const std::u16string& folder : folders_)
        RemoveDirectoryW(Wide(path_ + folder));
    RemoveDirectoryW(Wide(path_));
}

bool Folder::copy(const std::u16string& file, const std::u16string& as)
{
    // The name is recorded before the attempt, so the destructor also tries names whose creation
    // failed.
    files_.push_back(as);
    return CopyFileW(Wide(file), Wide(path_ + as), TRUE);
}

bool Folder::addFile(const std::u16string& name)
{
    files_.push_back(name);
    // CREATE_NEW fails if the name already exists; on success an empty file is left behind.
    const HANDLE file = CreateFileW(Wide(path_ + name), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool Folder::addFolder(const std::u16string& name)
{
    folders_.push_back(name);
    return CreateDirectoryW(Wide(path_ + name), nullptr);
}

Program::Program(const std::u16string& path)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    std::u16string commandLine = u"\"" + path + u"\"";
    if (!CreateProcessW(Wide(path), reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info))
        return;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    thread_ = info.dwThreadId;
}

Program::~Program()
{
    if (process_ == nullptr)
        return;
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 60000);
    }
    CloseHandle(process_);
}

HWND Program::waitForWindow()
{
    if (process_ == nullptr)
        return nullptr;
    // Searches again on each try, since the window may appear before its thread has a focused
    // control; the result rechecks focus, so a wait that gave up yields nullptr.
    WaitFor([this] {
        Search search{pid_, nullptr};
        EnumWindows(NoteProgramWindow, reinterpret_cast<LPARAM>(&search));
        window_ = search.found;
        return window_ != nullptr && focus() != nullptr;
    });
    return focus() != nullptr ? window_ : nullptr;
}

HWND Program::control(const std::u16string& className, const std::u16string& text) const
{
    Wanted wanted{className, text, nullptr};
    // Searches the children of window_, so waitForWindow must have found the window first.
    EnumChildWindows(window_, NoteWantedControl, reinterpret_cast<LPARAM>(&wanted));
    return wanted.found;
}

HWND Program::focus() const
{
    GUITHREADINFO info{};
    info.cbSize = sizeof(info);
    return GetGUIThreadInfo(thread_, &info) ? info.hwndFocus : nullptr;
}

HWND Program::waitForBox() const
{
    HWND box = nullptr;
    WaitFor([&] {
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        // #32770 is the system dialog class, so this waits until the program's active window is a
        // dialog box such as a message box.
        box = GetGUIThreadInfo(thread_, &info) && info.hwndActive != nullptr && ClassOf(info.hwndActive) == u"#32770"
                ? info.hwndActive
                : nullptr;
        return box != nullptr;
    });
    return box;
}

long Program::waitForExit()
{
    // Returns -1 when the program never started or did not end within 60 seconds.
    if (process_ == nullptr || WaitForSingleObject(process_, 60000) != WAIT_OBJECT_0)
        return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<long>(code);
}

int Program::rows(HWND list) const { return static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)); }

std::u16string Program::cell(HWND list, int row, int column) const
{
    constexpr std::size_t capacity = 1024;
    // The block holds one LVITEMW followed by room for 1024 characters, and pszText points at that
    // room inside the remote block.
    RemoteMemory memory(process_, sizeof(LVITEMW) + capacity * sizeof(wchar_t));
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = reinterpret_cast<wchar_t*>(memory.at(sizeof(LVITEMW)));
    item.cchTextMax = capacity;
    if (!memory.write(0, &item, sizeof(item)))
        return u"(unreadable)";
    // Returns the number of characters copied; for a cell holding abc that is 3, so 6 bytes are
    // read back from just after the structure.
    const auto length = SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                     reinterpret_cast<LPARAM>(memory.at(0)));
    std::u16string text(static_cast<std::size_t>(length), u'\0');
    memory.read(sizeof(LVITEMW), text.data(), text.size() * sizeof(char16_t));
    return text;
}

void Program::selectRow(HWND list, int row) const
{
    RemoteMemory memory(process_, sizeof(LVITEMW));
    LVITEMW state{};
    // Mask and state both name the same two bits, so the row becomes selected and focused while
    // its other state bits are left alone.
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    memory.write(0, &state, sizeof(state));
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory.at(0)));
}

}  // namespace winwindow
