#pragma once
// Helpers for the tests that run on Windows (under Wine in CI): text conversion, scoped
// environment changes, the Run key, folder links, and what only Wine offers.
#include <filesystem>
#include <optional>
#include <string>

#include "scoped_env.hpp"

namespace zorvelin::wintest {

std::wstring Wide(const std::string& utf8);
std::string Utf8(const std::wstring& wide);

// True when the tests run under Wine. Tests that change the per-user registry or rely on
// Wine's browser bridge run only there, so they never touch a real Windows account.
bool UnderWine();
// Wine's Unix path for a Windows path, and the Windows path for a Unix path (Wine only).
std::string UnixPath(const std::filesystem::path& windowsPath);
std::filesystem::path DosPath(const std::string& unixPath);

// Environment changes for the lifetime of an object (the shared helper).
using ScopedEnv = testing::ScopedEnv;

// Changes the working folder for the lifetime of the object.
class ScopedCurrentDir {
  public:
    explicit ScopedCurrentDir(const std::filesystem::path& dir);
    ~ScopedCurrentDir();

  private:
    std::filesystem::path old_;
};

// The per-user Run key's "Zorvelin" value: its text when it exists as REG_SZ, nullopt when
// it does not exist. Any other type is a test failure (reported through the text).
inline constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
std::optional<std::string> ReadRunValue();
void DeleteRunValue();

// Holds a machine-wide lock while the per-user registry is changed, so test processes that
// CTest runs side by side never see each other's Run value.
class RegistryLock {
  public:
    RegistryLock();
    ~RegistryLock();

  private:
    void* mutex_;
};

// Points the Documents known folder at `folder` for the life of the object, as moving the
// Documents folder (or OneDrive's backup of it) does: the per-user shell folder value
// "Personal". Holds the registry lock meanwhile; restores the old value afterwards. Changes
// the per-user registry, so tests use it under Wine only.
class ScopedDocumentsFolder {
  public:
    explicit ScopedDocumentsFolder(const std::string& folder);
    ~ScopedDocumentsFolder();
    ScopedDocumentsFolder(const ScopedDocumentsFolder&) = delete;
    ScopedDocumentsFolder& operator=(const ScopedDocumentsFolder&) = delete;

  private:
    RegistryLock lock_;
    std::optional<std::wstring> old_;
};

// Makes `link` a folder link to `target`: a junction where the file system takes one, else
// under Wine a Unix symbolic link, which Wine reports as a reparse-point folder. Returns an
// error text, empty on success.
std::string MakeDirectoryLink(const std::filesystem::path& link,
                              const std::filesystem::path& target);
// Whether Windows reports `path` as a reparse point (junction or symbolic link).
bool IsReparsePoint(const std::filesystem::path& path);

// The folder holding the running test program (and the helper programs built beside it).
std::filesystem::path ProgramDir();

}  // namespace zorvelin::wintest
