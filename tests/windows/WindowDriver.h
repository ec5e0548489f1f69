#pragma once
// The input driver of the window tests on Windows, in the test's own process:
// keys are posted to the focused control as the system's keyboard input
// delivers them, and run through the same steps as the program's message
// loop (the form's keys first); the boxes that the window opens are read and
// answered from a thread of their own, as a user at the machine would.

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "toolkit/win32/Form.h"

namespace winwindow {

// Handles every message waiting for the thread; true once the quit message
// has come, whose exit code is then in `exitCode`. The quit message stays.
bool Pump(toolkit::win32::Form& form, int* exitCode = nullptr);

void PressKey(toolkit::win32::Form& form, UINT key, bool shift = false);
// Alt with a letter: the form's access keys.
void PressAlt(toolkit::win32::Form& form, wchar_t letter);
// A mouse click on a button, a radio button among them.
void Click(HWND button);

std::u16string TextOf(HWND window);
std::u16string ClassOf(HWND window);

enum class BoxIcon { None, Question, Stop, Other };

struct BoxSeen {
    std::u16string caption;
    std::u16string text;
    std::vector<std::u16string> buttons;  // in creation order
    std::u16string defaultButton;
    BoxIcon icon = BoxIcon::None;
    HWND owner = nullptr;
};

enum class Answer { ClickOk, ClickCancel, Enter, Escape, CloseBox };

// Answers the next boxes of a thread, one answer each, in order; a box that
// does not come within a minute is left to the test to notice.
class BoxAnswerer {
public:
    BoxAnswerer(DWORD thread, std::vector<Answer> answers);
    ~BoxAnswerer();
    BoxAnswerer(const BoxAnswerer&) = delete;
    BoxAnswerer& operator=(const BoxAnswerer&) = delete;

    // What the boxes showed; waits until all have been answered or given up on.
    const std::vector<BoxSeen>& Seen();

private:
    void Run(DWORD thread, std::vector<Answer> answers);

    std::vector<BoxSeen> seen_;
    std::thread worker_;
};

}  // namespace winwindow
