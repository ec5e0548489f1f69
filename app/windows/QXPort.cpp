// The program's main block on Windows: the application object, its title,
// the window, the mark that it runs from its folder, and the message loop.

#include <windows.h>

#include <exception>

#include "RunningMarker.h"
#include "formPortKontrol.h"
#include "platform/Utf8Text.h"
#include "sys/TcpMenSet.h"
#include "toolkit/Forms.h"

namespace {

// A program of the window subsystem has no console: the reason goes into a
// message box.
void ReportUnopenedWindow(const std::exception& error)
{
    const std::u16string text = u"QXPort cannot open its window: " + platform::Utf8ToUtf16(error.what());
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()), L"QXPort", MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    InitializeTcpMenSet();
    int exitCode = 0;
    try {
        toolkit::Application().Initialize();
        toolkit::Application().Title = u"QXPort";
        TfrmPortKontrol window(instance);
        frmPortKontrol = &window;
        const RunningMarker marker(instance, RunningMarker::ProgramFolder(), window.Window.Handle());
        window.Window.Show();
        exitCode = toolkit::win32::RunMessageLoop(window.Window);
        frmPortKontrol = nullptr;
    } catch (const std::exception& error) {
        ReportUnopenedWindow(error);
        exitCode = 1;
    }
    FinalizeTcpMenSet();
    return exitCode;
}
