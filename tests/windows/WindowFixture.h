#pragma once
// The program's window of the system's own controls, in the test's own
// process, over the scripted system (no real process is touched), with the
// application's title set as the program sets it.

// The scripted system's declarations come before the system's headers,
// whose macros spell some of the same names.
#include "support/ScriptedLookups.h"

#include <windows.h>
#include <commctrl.h>

#include "FormLayout.h"
#include "PortProfiles.h"
#include "WindowDriver.h"
#include "formPortKontrol.h"
#include "toolkit/Forms.h"

namespace winwindow {

// The application object readied as the program's main block readies it.
struct ReadiedApplication {
    ReadiedApplication()
    {
        toolkit::Application().Initialize();
        toolkit::Application().Title = u"QXPort";
    }
};

struct WindowFixture : fake::ScriptedLookups, ReadiedApplication {
    TfrmPortKontrol window{GetModuleHandleW(nullptr)};

    // A quit message that a case left ends no later case.
    ~WindowFixture()
    {
        MSG quit;
        while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }


    toolkit::win32::Form& form() { return window.Window; }
    HWND control(const char* name) { return form().Control(name); }
    HWND radioButton(int index) { return form().RadioGroup().Buttons()[static_cast<std::size_t>(index)]; }
    DWORD thread() const { return GetCurrentThreadId(); }

    void show()
    {
        form().Show();
        Pump(form());
    }

    // A row on a UDP port of the chosen profile, held by `pid`, whose program is `path`.
    void holder(DWORD pid, const std::u16string& path, int row = 0)
    {
        const PortProfile& profile = *PortProfileAt(form().RadioGroup().ItemIndex());
        const auto port = static_cast<std::uint16_t>(std::stoi(std::string(
            profile.UdpPorts[static_cast<std::size_t>(row)].begin(), profile.UdpPorts[static_cast<std::size_t>(row)].end())));
        system.udpRows.push_back(fake::UdpRow("0.0.0.0", port, pid));
        system.processes[pid].path = path;
    }

    void select(int row)
    {
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        state.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageW(control("ListView1"), LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }

    int rows() { return window.Window.List().Count(); }

    void forgetCalls()
    {
        system.tcpCalls.clear();
        system.udpCalls.clear();
    }

    // True when the lookups made are exactly `scans` scans of a profile.
    bool scanned(int itemIndex, int scans) const
    {
        const PortProfile& profile = *PortProfileAt(itemIndex);
        return system.tcpLookups() == scans * static_cast<int>(profile.TcpPorts.size())
            && system.udpLookups() == scans * static_cast<int>(profile.UdpPorts.size());
    }
};

}  // namespace winwindow
