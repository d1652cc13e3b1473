// The program file as Windows sees it: a windowed program (no console window opens with
// it), the program's icon and its version information among its resources.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "win_support.hpp"

namespace zorvelin::wintest {
namespace {

namespace fs = std::filesystem;

// RT_GROUP_ICON and RT_ICON, wide.
const auto kGroupIcon = MAKEINTRESOURCEW(14);
const auto kIcon = MAKEINTRESOURCEW(3);

// The program's path as Windows names it (CMake wrote a Unix path under Wine).
fs::path Program() {
    const std::string built = ZORVELIN_PROGRAM;
    return built.rfind('/', 0) == 0 && UnderWine() ? DosPath(built) : fs::path(Wide(built));
}

// A module loaded as data only, freed on scope exit.
struct DataModule {
    explicit DataModule(const fs::path& path)
        : module(LoadLibraryExW(path.c_str(), nullptr,
                                LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~DataModule() {
        if (module)
            FreeLibrary(module);
    }
    HMODULE module;
};

std::wstring VersionString(const std::vector<char>& info, const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (!VerQueryValueW(info.data(), query.c_str(), &value, &length) || length == 0)
        return {};
    return std::wstring(static_cast<const wchar_t*>(value));
}

TEST(ProgramFile, IsAWindowedProgram) {
    DataModule program(Program());
    ASSERT_NE(program.module, nullptr) << Program();
    // Loaded as an image resource, the module handle points at the file's headers (its low
    // bits mark the mapping kind).
    auto base = reinterpret_cast<const unsigned char*>(reinterpret_cast<ULONG_PTR>(program.module) &
                                                       ~static_cast<ULONG_PTR>(3));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

TEST(ProgramFile, CarriesItsIconAndVersion) {
    DataModule program(Program());
    ASSERT_NE(program.module, nullptr) << Program();

    // The icon group: Windows picks its 64-pixel image and makes an icon of it.
    HRSRC group = FindResourceW(program.module, MAKEINTRESOURCEW(1), kGroupIcon);
    ASSERT_NE(group, nullptr);
    auto directory = static_cast<PBYTE>(LockResource(LoadResource(program.module, group)));
    ASSERT_NE(directory, nullptr);
    const int id = LookupIconIdFromDirectoryEx(directory, TRUE, 64, 64, LR_DEFAULTCOLOR);
    ASSERT_NE(id, 0);
    HRSRC image = FindResourceW(program.module, MAKEINTRESOURCEW(id), kIcon);
    ASSERT_NE(image, nullptr);
    const DWORD size = SizeofResource(program.module, image);
    auto bytes = static_cast<PBYTE>(LockResource(LoadResource(program.module, image)));
    ASSERT_GT(size, 8u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 8), "\x89PNG\r\n\x1a\n");
    HICON icon = CreateIconFromResourceEx(bytes, size, TRUE, 0x00030000, 64, 64, LR_DEFAULTCOLOR);
    ASSERT_NE(icon, nullptr);
    ICONINFO iconInfo{};
    ASSERT_TRUE(GetIconInfo(icon, &iconInfo));
    BITMAP bitmap{};
    GetObjectW(iconInfo.hbmColor ? iconInfo.hbmColor : iconInfo.hbmMask, sizeof bitmap, &bitmap);
    EXPECT_EQ(bitmap.bmWidth, 64);
    if (iconInfo.hbmColor)
        DeleteObject(iconInfo.hbmColor);
    DeleteObject(iconInfo.hbmMask);
    DestroyIcon(icon);

    // The version information Explorer shows in the file's properties.
    const std::wstring path = Program().wstring();
    DWORD handle = 0;
    const DWORD infoSize = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(infoSize, 0u);
    std::vector<char> info(infoSize);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, infoSize, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize));
    EXPECT_EQ(fixed->dwFileVersionMS, (1u << 16) | 0u);  // 1.0
    EXPECT_EQ(fixed->dwFileVersionLS, (0u << 16) | 1u);  // .0, build 1
    EXPECT_EQ(VersionString(info, L"ProductName"), L"Ardvik Zorvelin");
    EXPECT_EQ(VersionString(info, L"FileDescription"), L"Ardvik Zorvelin");
    EXPECT_EQ(VersionString(info, L"ProductVersion"), L"1.0.0");
    EXPECT_EQ(VersionString(info, L"OriginalFilename"), L"zorvelin.exe");
}

}  // namespace
}  // namespace zorvelin::wintest
