#pragma once
// QXPort.exe started by a test, from a folder of the test's own, and driven
// from outside as a user would: its window found by its caption, keys posted
// to its focused control, its buttons clicked, its list and its boxes read
// through the system's cross-process messages (a list's texts through memory
// lent in its process). A program the test has not seen end is ended on the
// way out, through the test's own handle.

#include <windows.h>

#include <string>
#include <vector>

namespace winwindow {

// A new folder under the system's temporary folder, removed with all it holds.
class Folder {
public:
    explicit Folder(const std::u16string& name);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::u16string& path() const { return path_; }  // with its closing backslash
    bool copy(const std::u16string& file, const std::u16string& as);
    bool addFile(const std::u16string& name);
    bool addFolder(const std::u16string& name);

private:
    std::u16string path_;
    std::vector<std::u16string> files_, folders_;
};

class Program {
public:
    explicit Program(const std::u16string& path);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Its window, once it is shown with the focus on a control; null when
    // it does not come within a minute.
    HWND waitForWindow();
    HWND control(const std::u16string& className, const std::u16string& text) const;
    HWND focus() const;
    // Its box, once it is active; null when none comes within a minute.
    HWND waitForBox() const;
    // The exit code once it has ended, -1 when it has not within a minute.
    long waitForExit();
    DWORD thread() const { return thread_; }

    int rows(HWND list) const;
    std::u16string cell(HWND list, int row, int column) const;
    void selectRow(HWND list, int row) const;

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    DWORD thread_ = 0;
    HWND window_ = nullptr;
};

// Waits, up to a minute, for a condition that another process makes true.
template <class Condition>
bool WaitFor(Condition condition)
{
    for (int i = 0; i < 6000; ++i) {
        if (condition())
            return true;
        Sleep(10);
    }
    return condition();
}

}  // namespace winwindow
