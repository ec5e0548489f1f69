// What a Windows user gets from the packages, run under Wine on a screen of
// the test's own: the program of the unpacked portable zip shows its window;
// the installer asks for no administrator, installs silently for the user
// alone, its Start-menu entry starts the program, and its silent uninstall
// leaves neither a file nor an entry under the installed programs. The
// packages' paths come from the environment (tests/package/CMakeLists.txt).
// Every process started here is the test's own and ends with it.

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "windows/ProgramDriver.h"
#include "check/Check.h"

namespace {

using namespace std::chrono_literals;

// Long enough for any step under Wine on a loaded machine; only a hung step
// ever waits this long.
constexpr auto Patience = 120s;
constexpr auto PatienceMs = static_cast<DWORD>(std::chrono::milliseconds(Patience).count());

const std::u16string UninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QXPort";

std::wstring Wide(const std::u16string& text) { return std::wstring(text.begin(), text.end()); }
std::u16string Utf16(const std::wstring& text) { return std::u16string(text.begin(), text.end()); }

std::u16string FromEnvironment(const wchar_t* name)
{
    std::wstring value(32768, L'\0');
    value.resize(::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    if (value.empty())
        FAIL("the environment names no " + check::Describe(Utf16(name)));
    return Utf16(value);
}

std::u16string KnownFolder(REFKNOWNFOLDERID id)
{
    wchar_t* path = nullptr;
    const bool found = SUCCEEDED(::SHGetKnownFolderPath(id, 0, nullptr, &path));
    const std::u16string folder = found ? Utf16(path) : std::u16string();
    ::CoTaskMemFree(path);
    if (!found)
        FAIL("the system names no known folder asked for");
    return folder;
}

bool Exists(const std::u16string& path) { return ::GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::set<std::u16string> FilesIn(const std::u16string& folder)
{
    std::set<std::u16string> names;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW(Wide(folder + u"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::u16string name = Utf16(found.cFileName);
        if (name != u"." && name != u"..")
            names.insert(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

bool KeyExists(HKEY root, const std::u16string& key)
{
    HKEY opened = nullptr;
    if (::RegOpenKeyExW(root, Wide(key).c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(opened);
    return true;
}

std::optional<std::u16string> RegistryText(HKEY root, const std::u16string& key, const std::u16string& name)
{
    std::wstring value(2048, L'\0');
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (::RegGetValueW(root, Wide(key).c_str(), Wide(name).c_str(), RRF_RT_REG_SZ, nullptr, value.data(), &bytes)
        != ERROR_SUCCESS)
        return std::nullopt;
    value.resize(bytes / sizeof(wchar_t) - 1);  // without the closing zero
    return Utf16(value);
}

// Where a shortcut (.lnk) leads, read through the system's shell link object.
std::u16string ShortcutTarget(const std::u16string& shortcut)
{
    std::u16string target;
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link))))
        return target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        std::wstring path(MAX_PATH, L'\0');
        if (SUCCEEDED(file->Load(Wide(shortcut).c_str(), STGM_READ))
            && SUCCEEDED(link->GetPath(path.data(), static_cast<int>(path.size()), nullptr, 0)))
            target = Utf16(path.c_str());
        file->Release();
    }
    link->Release();
    return target;
}

// The execution level that the program's manifest asks the system for:
// "asInvoker" runs it with the rights of whoever starts it, where
// "requireAdministrator" would ask for an administrator first.
std::string RequestedExecutionLevel(const std::u16string& program)
{
    HMODULE image = ::LoadLibraryExW(Wide(program).c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr)
        FAIL("cannot read the resources of " + check::Describe(program));
    std::string manifest;
    if (HRSRC found = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */)) {
        const auto* text = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
        manifest.assign(text, ::SizeofResource(image, found));
    }
    ::FreeLibrary(image);
    const std::string key = "level=\"";
    const std::size_t start = manifest.find(key);
    if (start == std::string::npos)
        return "(none)";
    return manifest.substr(start + key.size(), manifest.find('"', start + key.size()) - start - key.size());
}

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// A process the test starts with a command line (the installer, the
// uninstaller); one still running at the end of its scope is ended through
// the test's own handle.
class Process {
public:
    explicit Process(const std::u16string& commandLine)
    {
        std::wstring line = Wide(commandLine);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            FAIL("cannot start " + check::Describe(commandLine));
        ::CloseHandle(info.hThread);
        process_ = info.hProcess;
    }
    ~Process()
    {
        if (::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(process_, 1);
            ::WaitForSingleObject(process_, PatienceMs);
        }
        ::CloseHandle(process_);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool waitForEnd() const { return ::WaitForSingleObject(process_, PatienceMs) == WAIT_OBJECT_0; }
    DWORD exitCode() const
    {
        DWORD code = STILL_ACTIVE;
        ::GetExitCodeProcess(process_, &code);
        return code;
    }

private:
    HANDLE process_ = nullptr;
};

std::u16string Quoted(const std::u16string& path) { return u"\"" + path + u"\""; }

// Starts the program, waits for its window, closes it as its close button
// does, and expects the program to end with exit code 0.
void CheckShowsItsWindowAndEndsCleanly(const std::u16string& path)
{
    winwindow::Program program(path);
    const HWND window = program.waitForWindow();
    if (window == nullptr)
        FAIL(check::Describe(path) + " showed no window with the focus on one of its controls");
    ::PostMessageW(window, WM_CLOSE, 0, 0);
    CHECK_EQ(program.waitForExit(), 0l);
}

struct Installation {
    std::u16string folder = KnownFolder(FOLDERID_LocalAppData) + u"\\Programs\\QXPort";
    std::u16string shortcut = KnownFolder(FOLDERID_Programs) + u"\\QXPort.lnk";
    std::u16string program = folder + u"\\QXPort.exe";
    std::u16string uninstaller = folder + u"\\Uninstall.exe";
};

bool NothingLeft(const Installation& at)
{
    return !Exists(at.folder) && !Exists(at.shortcut) && !KeyExists(HKEY_CURRENT_USER, UninstallKey);
}

void CheckInstalled(const Installation& at)
{
    const std::set<std::u16string> files{u"QXPort.exe", u"qxport-cli.exe", u"LICENSE.txt", u"README.txt",
                                         u"THIRD-PARTY-NOTICES.txt", u"Uninstall.exe"};
    CHECK_EQ(FilesIn(at.folder), files);
    CHECK_EQ(ShortcutTarget(at.shortcut), at.program);

    const std::pair<std::u16string, std::u16string> entry[] = {
        {u"DisplayName", u"QXPort"},
        {u"DisplayVersion", u"1.0"},
        {u"Publisher", u"Zendra"},
        {u"DisplayIcon", at.program},
        {u"InstallLocation", at.folder},
        {u"UninstallString", Quoted(at.uninstaller)},
        {u"QuietUninstallString", Quoted(at.uninstaller) + u" /S"},
    };
    for (const auto& [name, expected] : entry) {
        check::Row row(platform::Utf16ToUtf8(name));
        CHECK_EQ(RegistryText(HKEY_CURRENT_USER, UninstallKey, name).value_or(u"(none)"), expected);
    }
    // For the user alone: nothing for every account of the machine.
    CHECK(!KeyExists(HKEY_LOCAL_MACHINE, UninstallKey));
}

// The silent uninstall as the system's installed programs list runs it. The
// uninstaller copies itself to the temporary folder and returns at once, so
// its work is done when its traces are gone.
void UninstallSilently(const Installation& at)
{
    const std::u16string command = RegistryText(HKEY_CURRENT_USER, UninstallKey, u"QuietUninstallString").value();
    Process uninstaller(command);
    CHECK(uninstaller.waitForEnd());
    CHECK_EQ(uninstaller.exitCode(), 0ul);
    if (!WaitUntil([&] { return NothingLeft(at); }))
        FAIL("after the uninstall, left: files " + check::Describe(FilesIn(at.folder)) + ", shortcut "
             + check::Describe(Exists(at.shortcut)) + ", uninstall entry "
             + check::Describe(KeyExists(HKEY_CURRENT_USER, UninstallKey)));
}

// The shell link object needs COM on the calling thread.
struct Com {
    Com() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~Com() { ::CoUninitialize(); }
};

}  // namespace

TEST_CASE(portableProgramShowsItsWindow)
{
    CheckShowsItsWindowAndEndsCleanly(FromEnvironment(L"QXPORT_PORTABLE_PROGRAM"));
}

TEST_CASE(silentInstallForTheUserRunsAndUninstallsWithoutTrace)
{
    Com com;
    const Installation at;
    CHECK(NothingLeft(at));  // a fresh prefix

    const std::u16string setup = FromEnvironment(L"QXPORT_INSTALLER");
    CHECK_EQ(RequestedExecutionLevel(setup), "asInvoker");
    Process installer(Quoted(setup) + u" /S");
    CHECK(installer.waitForEnd());
    CHECK_EQ(installer.exitCode(), 0ul);
    CheckInstalled(at);

    CheckShowsItsWindowAndEndsCleanly(ShortcutTarget(at.shortcut));
    UninstallSilently(at);
}
