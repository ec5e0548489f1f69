// The file test of the preselection against the real file system, with names
// that an 8-bit code page would lose.

#include <filesystem>
#include <fstream>

#include "check/Check.h"
#include "platform/WinApi.h"

using namespace platform;

namespace {

// A new folder with a Turkish name and one file in it, removed at the end.
struct TurkishFolder {
    std::filesystem::path folder = std::filesystem::temp_directory_path() / u"QXPort Ağ Araçları ğüşöçıİ";
    std::filesystem::path file = folder / u"Zendra İşçi.exe";

    TurkishFolder()
    {
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        std::ofstream(file) << "x";
    }
    ~TurkishFolder() { std::filesystem::remove_all(folder); }
};

DWORD AttributesOf(const std::filesystem::path& path) { return GetFileAttributesW(path.u16string().c_str()); }

}  // namespace

TEST_CASE(aFileAFolderAndNothingAreToldApart)
{
    const TurkishFolder made;
    CHECK(std::filesystem::is_regular_file(made.file));
    const DWORD file = AttributesOf(made.file);
    CHECK(file != INVALID_FILE_ATTRIBUTES);
    CHECK_EQ(file & FILE_ATTRIBUTE_DIRECTORY, DWORD(0));
    const DWORD folder = AttributesOf(made.folder);
    CHECK(folder != INVALID_FILE_ATTRIBUTES);
    CHECK_EQ(folder & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
    CHECK_EQ(AttributesOf(made.folder / u"Zendra Isci.exe"), DWORD(INVALID_FILE_ATTRIBUTES));  // the ASCII look-alike is none
    CHECK_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
}
