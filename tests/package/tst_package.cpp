// What a Windows user gets from the packages, run under Wine on a screen of
// the test's own: the program of the unpacked portable zip shows its window
// and carries its version and every size of its icon; the installer carries
// its version, asks for no administrator, installs silently for the user
// alone, its Start-menu entry starts the program, and its silent uninstall
// leaves neither a file nor an entry under the installed programs. With the
// program running from the folder, the installer and the uninstaller close
// it (silently) or ask the user to (interactively), and change nothing while
// it runs. The packages' paths come from the environment
// (tests/package/CMakeLists.txt). Every process started here is the test's
// own and ends with it.

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "RunningMarker.h"
#include "check/Check.h"
#include "windows/ProgramDriver.h"
#include "windows/WindowDriver.h"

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
    bool running() const { return ::WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }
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


// --- The version resource -------------------------------------------------

// A version resource's numbers, and its strings by language ("041F") and
// name. The code page of a translation is left aside: the strings of a
// program's resource are UTF-16 whatever it says, and NSIS names each
// language's own ANSI code page (1254 for Turkish).
struct Version {
    std::set<std::pair<DWORD, DWORD>> fileAndProductNumbers;  // {most, least significant}
    std::map<std::string, std::map<std::u16string, std::u16string>> strings;
};

const char16_t* const VersionNames[] = {u"CompanyName",      u"FileDescription", u"FileVersion",
                                        u"InternalName",     u"LegalCopyright",  u"OriginalFilename",
                                        u"ProductName",      u"ProductVersion"};

BOOL CALLBACK NoteLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR languages)
{
    reinterpret_cast<std::vector<WORD>*>(languages)->push_back(language);
    return TRUE;
}

// One version resource through the system's version queries.
void ReadVersionBlock(std::vector<char> block, Version& version)
{
    void* found = nullptr;
    UINT size = 0;
    if (::VerQueryValueW(block.data(), L"\\", &found, &size) && size >= sizeof(VS_FIXEDFILEINFO)) {
        const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(found);
        version.fileAndProductNumbers.insert({fixed->dwFileVersionMS, fixed->dwFileVersionLS});
        version.fileAndProductNumbers.insert({fixed->dwProductVersionMS, fixed->dwProductVersionLS});
    }
    if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &found, &size))
        return;
    const auto* translations = static_cast<const WORD*>(found);
    const UINT words = size / sizeof(WORD);
    for (UINT i = 0; i + 1 < words; i += 2) {
        char key[9];
        std::snprintf(key, sizeof key, "%04X%04X", translations[i], translations[i + 1]);
        auto& strings = version.strings[std::string(key, 4)];
        for (const char16_t* name : VersionNames) {
            const std::wstring query = L"\\StringFileInfo\\" + std::wstring(key, key + 8) + L"\\" + Wide(name);
            if (::VerQueryValueW(block.data(), query.c_str(), &found, &size) && size > 0)
                strings[name] = Utf16(std::wstring(static_cast<const wchar_t*>(found), size - 1));
        }
    }
}

// Every version resource of a file: a program of this project has one with
// both translations, NSIS writes one resource for each language.
Version VersionOf(const std::u16string& path)
{
    HMODULE image = ::LoadLibraryExW(Wide(path).c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr)
        FAIL("cannot read the resources of " + check::Describe(path));
    std::vector<WORD> languages;
    ::EnumResourceLanguagesW(image, MAKEINTRESOURCEW(16) /* RT_VERSION */, MAKEINTRESOURCEW(1), NoteLanguage,
                             reinterpret_cast<LONG_PTR>(&languages));
    Version version;
    for (const WORD language : languages) {
        HRSRC found = ::FindResourceExW(image, MAKEINTRESOURCEW(16), MAKEINTRESOURCEW(1), language);
        const auto* data = static_cast<const char*>(::LockResource(::LoadResource(image, found)));
        // The queries may write into the block, so they get a copy.
        ReadVersionBlock(std::vector<char>(data, data + ::SizeofResource(image, found)), version);
    }
    ::FreeLibrary(image);
    return version;
}

// "1.0" as the four numbers of a version resource, the missing ones 0.
std::pair<DWORD, DWORD> VersionNumbers(const std::u16string& text)
{
    DWORD numbers[4] = {0, 0, 0, 0};
    std::size_t part = 0;
    for (const char16_t letter : text) {
        if (letter == u'.')
            ++part;
        else if (part < 4)
            numbers[part] = numbers[part] * 10 + static_cast<DWORD>(letter - u'0');
    }
    return {numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]};
}

struct ExpectedVersion {
    std::u16string path;
    std::u16string fileName;
    std::u16string descriptionTr;
    std::u16string descriptionEn;
};

void CheckVersion(const ExpectedVersion& expected, const std::u16string& versionText)
{
    check::Row row(platform::Utf16ToUtf8(expected.fileName));
    const Version version = VersionOf(expected.path);
    CHECK_EQ(version.fileAndProductNumbers, (std::set<std::pair<DWORD, DWORD>>{VersionNumbers(versionText)}));
    std::set<std::string> translations;
    for (const auto& [translation, strings] : version.strings)
        translations.insert(translation);
    CHECK_EQ(translations, (std::set<std::string>{"041F", "0409"}));

    for (const bool inTurkish : {true, false}) {
        const std::string translation = inTurkish ? "041F" : "0409";
        const auto& strings = version.strings.count(translation) ? version.strings.at(translation)
                                                                  : std::map<std::u16string, std::u16string>{};
        const std::pair<std::u16string, std::u16string> values[] = {
            {u"CompanyName", u"Zendra"},
            {u"FileDescription", inTurkish ? expected.descriptionTr : expected.descriptionEn},
            {u"FileVersion", versionText},
            {u"LegalCopyright", inTurkish ? u"Telif hakkı © 2026 Zendra" : u"Copyright © 2026 Zendra"},
            {u"OriginalFilename", expected.fileName},
            {u"ProductName", u"QXPort"},
            {u"ProductVersion", versionText},
        };
        for (const auto& [name, value] : values) {
            check::Row field(translation + " " + platform::Utf16ToUtf8(name));
            const auto found = strings.find(name);
            CHECK_EQ(found == strings.end() ? u"(none)" : found->second, value);
        }
    }
}

// --- The icon ---------------------------------------------------------------

struct IconImage {
    int size;     // as the group names it; its 0 stands for 256
    int width;    // as the image itself says
    int height;   // without a bitmap's mask
    int bits;     // per pixel
    bool png;
};

std::uint32_t LittleEndian(const unsigned char* at) { return at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t(at[3]) << 24; }
std::uint32_t BigEndian(const unsigned char* at) { return std::uint32_t(at[0]) << 24 | at[1] << 16 | at[2] << 8 | at[3]; }

// The images of the program's icon (the group of resource id 1), each read
// from the image itself: a PNG's header, or a bitmap's, which counts the mask
// in its height.
std::vector<IconImage> IconImages(const std::u16string& path)
{
    HMODULE image = ::LoadLibraryExW(Wide(path).c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr)
        FAIL("cannot read the resources of " + check::Describe(path));
    std::vector<IconImage> images;
    HRSRC group = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14) /* RT_GROUP_ICON */);
    const auto* directory = group ? static_cast<const unsigned char*>(::LockResource(::LoadResource(image, group))) : nullptr;
    const int count = directory ? directory[4] | directory[5] << 8 : 0;
    for (int i = 0; i < count; ++i) {
        const unsigned char* entry = directory + 6 + 14 * i;
        const int id = entry[12] | entry[13] << 8;
        IconImage read{entry[0] == 0 ? 256 : entry[0], 0, 0, 0, false};
        HRSRC icon = ::FindResourceW(image, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3) /* RT_ICON */);
        const auto* bytes = icon ? static_cast<const unsigned char*>(::LockResource(::LoadResource(image, icon))) : nullptr;
        if (bytes != nullptr && ::SizeofResource(image, icon) >= 40) {
            read.png = std::memcmp(bytes, "\x89PNG\r\n\x1a\n", 8) == 0;
            if (read.png) {
                read.width = static_cast<int>(BigEndian(bytes + 16));
                read.height = static_cast<int>(BigEndian(bytes + 20));
                read.bits = bytes[24] * (bytes[25] == 6 ? 4 : 3);  // bit depth times channels, for RGBA or RGB
            } else {
                read.width = static_cast<int>(LittleEndian(bytes + 4));
                read.height = static_cast<int>(LittleEndian(bytes + 8)) / 2;
                read.bits = bytes[14] | bytes[15] << 8;
            }
        }
        images.push_back(read);
    }
    ::FreeLibrary(image);
    return images;
}

// --- A running program ------------------------------------------------------

std::string FileBytes(const std::u16string& path)
{
    std::string bytes;
    HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

// Makes the installed program another build than the installer's: a PE file
// runs the same with bytes after its sections. (The installer's copy and the
// zip's differ in their time stamp, so the bytes are what tells them apart.)
const std::string OlderBuild = "an older build";

void MakeOlder(const std::u16string& program)
{
    HANDLE file = ::CreateFileW(Wide(program).c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        FAIL("cannot change " + check::Describe(program));
    DWORD written = 0;
    ::WriteFile(file, OlderBuild.data(), static_cast<DWORD>(OlderBuild.size()), &written, nullptr);
    ::CloseHandle(file);
}

bool IsOlder(const Installation& at)
{
    const std::string bytes = FileBytes(at.program);
    return bytes.size() > OlderBuild.size() && bytes.compare(bytes.size() - OlderBuild.size(), OlderBuild.size(), OlderBuild) == 0;
}

void InstallSilently(const std::u16string& setup)
{
    Process installer(Quoted(setup) + u" /S");
    CHECK(installer.waitForEnd());
    CHECK_EQ(installer.exitCode(), 0ul);
}

// The installed program, started as its Start-menu entry starts it.
struct RunningProgram {
    explicit RunningProgram(const Installation& at) : program(at.program), window(program.waitForWindow())
    {
        if (window == nullptr)
            FAIL("the installed program showed no window");
    }
    bool running() const { return ::IsWindow(window) != FALSE; }

    winwindow::Program program;
    HWND window;
};

// A QXPort of the folder that does not end when asked: a mark of the test's
// own, on this thread, which reads no message while an installer waits.
struct UnansweringProgram {
    explicit UnansweringProgram(const Installation& at) : marker(::GetModuleHandleW(nullptr), at.folder, nullptr) {}
    RunningMarker marker;
};

// What must be as it was after an installer or uninstaller stopped.
void CheckUnchanged(const Installation& at)
{
    CHECK(Exists(at.program));
    CHECK(IsOlder(at));
    CHECK(Exists(at.uninstaller));
    CHECK_EQ(ShortcutTarget(at.shortcut), at.program);
    CHECK(KeyExists(HKEY_CURRENT_USER, UninstallKey));
}

// --- The installer's pages, driven from outside --------------------------

BOOL CALLBACK NoteWanted(HWND window, LPARAM search)
{
    auto& [wanted, found] = *reinterpret_cast<std::pair<const std::function<bool(HWND)>*, HWND>*>(search);
    if (!(*wanted)(window))
        return TRUE;
    found = window;
    return FALSE;
}

HWND WaitForTopWindow(const std::function<bool(HWND)>& wanted)
{
    std::pair<const std::function<bool(HWND)>*, HWND> search{&wanted, nullptr};
    WaitUntil([&] {
        ::EnumWindows(NoteWanted, reinterpret_cast<LPARAM>(&search));
        return search.second != nullptr;
    });
    return search.second;
}

bool IsDialog(HWND window) { return ::IsWindowVisible(window) && winwindow::ClassOf(window) == u"#32770"; }

// The wizard with this caption, once its Next button reads `next` (its
// boxes have the same caption, and no button of that id). MUI follows the
// caption with a blank where NSIS would name the page.
HWND WaitForPage(const std::u16string& caption, const std::u16string& next)
{
    const HWND wizard = WaitForTopWindow([&](HWND window) {
        return IsDialog(window) && winwindow::TextOf(window).rfind(caption, 0) == 0
               && winwindow::TextOf(::GetDlgItem(window, IDOK)) == next;
    });
    if (wizard == nullptr)
        FAIL("no page of " + check::Describe(caption) + " with the button " + check::Describe(next));
    return wizard;
}

// A box of the wizard, once it is shown; not `gone`, which a box closed.
HWND WaitForBox(HWND wizard, HWND gone = nullptr)
{
    const HWND box = WaitForTopWindow(
        [&](HWND window) { return window != gone && IsDialog(window) && ::GetWindow(window, GW_OWNER) == wizard; });
    if (box == nullptr)
        FAIL("the wizard showed no box");
    return box;
}

BOOL CALLBACK NoteStaticText(HWND window, LPARAM text)
{
    if (winwindow::ClassOf(window) == u"Static" && !winwindow::TextOf(window).empty())
        *reinterpret_cast<std::u16string*>(text) += winwindow::TextOf(window);
    return TRUE;
}

std::u16string BoxText(HWND box)
{
    std::u16string text;
    ::EnumChildWindows(box, NoteStaticText, reinterpret_cast<LPARAM>(&text));
    return text;
}

BOOL CALLBACK NoteText(HWND window, LPARAM texts)
{
    if (::IsWindowVisible(window) && !winwindow::TextOf(window).empty())
        reinterpret_cast<std::set<std::u16string>*>(texts)->insert(winwindow::TextOf(window));
    return TRUE;
}

// The branding line under the pages but the finish page, which MUI draws
// over it.
std::u16string Branding() { return u"QXPort " + FromEnvironment(L"QXPORT_VERSION"); }

// The texts that a page of the wizard shows hold the ones expected, once it
// has drawn them, and none of NSIS's own slips: its name where the
// program's belongs, a double space, a button named otherwise than it reads.
void CheckPageTexts(HWND wizard, const std::set<std::u16string>& expected)
{
    std::set<std::u16string> texts;
    const auto showsAll = [&] {
        texts.clear();
        ::EnumChildWindows(wizard, NoteText, reinterpret_cast<LPARAM>(&texts));
        for (const std::u16string& text : expected) {
            if (texts.count(text) == 0)
                return false;
        }
        return true;
    };
    if (!WaitUntil(showsAll))
        FAIL("the page shows " + check::Describe(texts) + ", not all of " + check::Describe(expected));
    for (const std::u16string& text : texts) {
        check::Row row(platform::Utf16ToUtf8(text));
        for (const std::u16string slip : {u"Nullsoft", u"  ", u"Kabul Ediyorum", u"bilgisayariniza"})
            CHECK(text.find(slip) == std::u16string::npos);
    }
}

// A click on a dialog's button as the dialog hears it; posted, since the
// click may open a box that the test then answers.
void Press(HWND dialog, int id)
{
    ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(dialog, id)));
}

BOOL CALLBACK UncheckRunButton(HWND window, LPARAM)
{
    if (winwindow::ClassOf(window) == u"Button" && winwindow::TextOf(window) == u"QXPort programını çalıştır")
        ::SendMessageW(window, BM_SETCHECK, BST_UNCHECKED, 0);
    return TRUE;
}

// On the page whose button `next` leads on while the program runs: the
// question comes, Retry with the program still running asks again, Cancel
// stays on the page with nothing changed; asked again, the user closes the
// program and answers Retry, and the wizard goes on.
void AnswerRunningProgramQuestion(const std::u16string& caption, const std::u16string& next, const Installation& at)
{
    RunningProgram program(at);
    const HWND wizard = WaitForPage(caption, next);
    Press(wizard, IDOK);
    HWND box = WaitForBox(wizard);
    CHECK_EQ(BoxText(box), u"QXPort şu anda bu klasörden çalışıyor:\r\n" + at.folder
                               + u"\r\n\r\nDevam etmek için QXPort programını kapatıp yeniden deneyin.");
    Press(box, IDRETRY);
    box = WaitForBox(wizard, box);
    Press(box, IDCANCEL);
    CHECK(WaitUntil([&] { return !::IsWindow(box); }));
    CHECK_EQ(WaitForPage(caption, next), wizard);
    CHECK(program.running());
    CheckUnchanged(at);

    Press(wizard, IDOK);
    box = WaitForBox(wizard);
    ::PostMessageW(program.window, WM_CLOSE, 0, 0);
    CHECK_EQ(program.program.waitForExit(), 0l);
    Press(box, IDRETRY);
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

TEST_CASE(programAndInstallerCarryTheirVersionInTurkishAndEnglish)
{
    const std::u16string version = FromEnvironment(L"QXPORT_VERSION");
    const std::u16string setup = FromEnvironment(L"QXPORT_INSTALLER");
    const std::u16string setupName = setup.substr(setup.find_last_of(u'\\') + 1);
    const std::u16string program = FromEnvironment(L"QXPORT_PORTABLE_PROGRAM");
    const ExpectedVersion files[] = {
        {program, u"QXPort.exe", u"Zendra Port Kontrol", u"Zendra Port Kontrol"},
        {program.substr(0, program.find_last_of(u'\\') + 1) + u"qxport-cli.exe", u"qxport-cli.exe",
         u"QXPort komut satırı", u"QXPort command line"},
        {setup, setupName, u"QXPort Kurulumu", u"QXPort Setup"},
    };
    for (const ExpectedVersion& file : files)
        CheckVersion(file, version);
}

TEST_CASE(programIconHoldsEverySizeOfWindowsViews)
{
    const std::vector<IconImage> images = IconImages(FromEnvironment(L"QXPORT_PORTABLE_PROGRAM"));
    std::vector<int> sizes;
    for (const IconImage& image : images) {
        sizes.push_back(image.size);
        check::Row row("the icon of " + std::to_string(image.size) + " px");
        CHECK_EQ(image.width, image.size);
        CHECK_EQ(image.height, image.size);
        CHECK_EQ(image.bits, 32);
        // The large one as a PNG, the others as bitmaps that every Windows reads.
        CHECK_EQ(image.png, image.size == 256);
    }
    CHECK_EQ(sizes, (std::vector<int>{16, 20, 24, 32, 40, 48, 64, 256}));
}

TEST_CASE(silentInstallAndUninstallCloseTheRunningProgramOrChangeNothing)
{
    Com com;
    const Installation at;
    const std::u16string setup = FromEnvironment(L"QXPORT_INSTALLER");
    InstallSilently(setup);
    MakeOlder(at.program);
    {
        // The program ends through its window's own close, with its exit code 0.
        RunningProgram program(at);
        InstallSilently(setup);
        CHECK(!program.running());
        CHECK_EQ(program.program.waitForExit(), 0l);
        CHECK(!IsOlder(at));
    }
    CheckInstalled(at);

    MakeOlder(at.program);
    {
        const UnansweringProgram program(at);
        Process installer(Quoted(setup) + u" /S");
        CHECK(installer.waitForEnd());
        CHECK_EQ(installer.exitCode(), 2ul);
        CheckUnchanged(at);
        // Run in place (_?=), the uninstaller's exit code is its own: the
        // usual run returns as soon as its copy in the temporary folder runs.
        Process uninstaller(Quoted(at.uninstaller) + u" /S _?=" + at.folder);
        CHECK(uninstaller.waitForEnd());
        CHECK_EQ(uninstaller.exitCode(), 2ul);
        CheckUnchanged(at);
    }

    RunningProgram program(at);
    UninstallSilently(at);
    CHECK_EQ(program.program.waitForExit(), 0l);
}

TEST_CASE(interactiveInstallAndUninstallAskToCloseTheRunningProgram)
{
    Com com;
    const Installation at;
    const std::u16string setup = FromEnvironment(L"QXPORT_INSTALLER");
    InstallSilently(setup);
    MakeOlder(at.program);

    Process installer(Quoted(setup));
    const HWND licence = WaitForPage(u"QXPort Kurulumu", u"&Katılıyorum");
    CheckPageTexts(licence, {Branding(), u"Sözleşmenin koşullarını kabul ediyorsanız Katılıyorum düğmesine basın. QXPort "
                             u"programını kurmak için koşulları kabul etmelisiniz."});
    Press(licence, IDOK);
    CheckPageTexts(WaitForPage(u"QXPort Kurulumu", u"&Kur"),
                   {Branding(), u"Hedef Dizin Seçimi", u"QXPort programını kurmak istediğiniz dizini seçin."});
    AnswerRunningProgramQuestion(u"QXPort Kurulumu", u"&Kur", at);
    const HWND finish = WaitForPage(u"QXPort Kurulumu", u"&Bitir");
    CheckPageTexts(finish, {u"QXPort kurulumu tamamlandı",
                            u"QXPort bilgisayarınıza kuruldu.\r\n\r\nKurulum sihirbazını kapatmak için Bitir düğmesine basın."});
    ::EnumChildWindows(finish, UncheckRunButton, 0);
    Press(finish, IDOK);
    CHECK(installer.waitForEnd());
    CHECK_EQ(installer.exitCode(), 0ul);
    CHECK(!IsOlder(at));
    CheckInstalled(at);

    // The uninstaller's copy in the temporary folder shows the pages.
    MakeOlder(at.program);
    Process uninstaller(Quoted(at.uninstaller));
    CheckPageTexts(WaitForPage(u"QXPort Kaldırma", u"&Kaldır"),
                   {Branding(), u"QXPort programını bilgisayarınızdan kaldırın.", u"Kaldırılacak dizin:"});
    AnswerRunningProgramQuestion(u"QXPort Kaldırma", u"&Kaldır", at);
    const HWND uninstalled = WaitForPage(u"QXPort Kaldırma", u"&Kapat");
    CheckPageTexts(uninstalled, {Branding(), u"Kaldırma İşlemi Tamamlandı"});
    Press(uninstalled, IDOK);
    if (!WaitUntil([&] { return NothingLeft(at); }))
        FAIL("after the uninstall, left: files " + check::Describe(FilesIn(at.folder)));
}
