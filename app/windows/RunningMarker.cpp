#include "RunningMarker.h"

namespace {

const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

const wchar_t MarkerClass[] = L"" QXPORT_RUNNING_MARKER;

// The long form, so that a program started by its short (8.3) path is found
// under the folder that the installer names; a path the system cannot
// lengthen is kept as it is.
std::u16string LongPath(const std::u16string& path)
{
    std::u16string longPath(GetLongPathNameW(Wide(path), nullptr, 0), u'\0');
    const DWORD length =
        GetLongPathNameW(Wide(path), reinterpret_cast<wchar_t*>(longPath.data()), static_cast<DWORD>(longPath.size()));
    if (length == 0 || length >= longPath.size())
        return path;
    longPath.resize(length);
    return longPath;
}

}  // namespace

RunningMarker::RunningMarker(HINSTANCE module, const std::u16string& folder, HWND window)
{
    WNDCLASSEXW markerClass{};
    markerClass.cbSize = sizeof markerClass;
    markerClass.lpfnWndProc = Procedure;
    markerClass.hInstance = module;
    markerClass.lpszClassName = MarkerClass;
    RegisterClassExW(&markerClass);  // a class already registered is used as it is
    marker_ = CreateWindowExW(0, MarkerClass, Wide(folder), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (marker_ != nullptr)
        SetWindowLongPtrW(marker_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
}

RunningMarker::~RunningMarker()
{
    if (marker_ != nullptr)
        DestroyWindow(marker_);
}

std::u16string RunningMarker::ProgramFolder()
{
    std::u16string path(MAX_PATH, u'\0');
    DWORD length = 0;
    while ((length = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(path.data()),
                                        static_cast<DWORD>(path.size())))
           == path.size())
        path.resize(2 * path.size());
    path.resize(length);
    return LongPath(path.substr(0, path.find_last_of(u'\\')));
}

LRESULT CALLBACK RunningMarker::Procedure(HWND marker, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE) {
        PostMessageW(reinterpret_cast<HWND>(GetWindowLongPtrW(marker, GWLP_USERDATA)), WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcW(marker, message, wParam, lParam);
}
