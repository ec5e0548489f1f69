#pragma once
// How a running QXPort shows the installer and the uninstaller that it runs
// from a folder, and lets them close it: a message-only window of its own
// class (QXPORT_RUNNING_MARKER, named in CMakeLists.txt and passed to the
// installer's script) whose text is that folder in its long form. The
// installer finds it by the folder it installs into, never by a file name,
// and asks it to close (WM_CLOSE); the marker passes that on to the
// program's window, which closes as through its own close button.

#include <windows.h>

#include <string>

class RunningMarker {
public:
    // Marks `window` as the program that runs from `folder`. Without a
    // marker (the system refused the window) the program runs all the
    // same; an installer then meets the program's file in use and stops.
    RunningMarker(HINSTANCE module, const std::u16string& folder, HWND window);
    ~RunningMarker();
    RunningMarker(const RunningMarker&) = delete;
    RunningMarker& operator=(const RunningMarker&) = delete;

    // The folder of the running program's file, in its long form, without a
    // closing backslash.
    static std::u16string ProgramFolder();

private:
    static LRESULT CALLBACK Procedure(HWND marker, UINT message, WPARAM wParam, LPARAM lParam);

    HWND marker_ = nullptr;
};
