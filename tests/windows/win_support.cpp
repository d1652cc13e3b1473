/*
 * Gives the Windows tests their text conversion, path translation, directory links and temporary
 * changes to process and user settings. Wine's own functions are looked up at run time, so one
 * binary runs on both systems: UnderWine tells them apart, and the path translations throw on real
 * Windows. MakeDirectoryLink tries a junction first and, under Wine, falls back on a Unix symbolic
 * link built from those translations. The registry helpers change the current user's real settings
 * and take no lock themselves, so tests that share them across processes should hold a
 * RegistryLock meanwhile.
 */
#include "win_support.hpp"

#include <windows.h>
// After windows.h, which declares what it uses.
#include <winioctl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

namespace zorvelin::wintest {

// Asks for the length, then converts into a string of that size. Passing the byte count keeps
// embedded nulls and leaves the terminator out: "Jürgen" is 7 bytes and becomes 6 units. With
// flags 0, malformed UTF-8 is replaced and not reported.
std::wstring Wide(const std::string& utf8) {
    // The API rejects a length of zero, so empty text is answered here.
    if (utf8.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

// The reverse of Wide, with the same two calls. The last two arguments must be null for CP_UTF8.
std::string Utf8(const std::wstring& wide) {
    if (wide.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

namespace {

// Null when the module is not loaded or lacks the export. GetModuleHandleW adds no reference, so
// there is nothing to free. F must match the export's real signature and calling convention, as
// the casts check nothing.
template <class F>
F WineExport(const wchar_t* module, const char* name) {
    HMODULE m = GetModuleHandleW(module);
    return m ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

}  // namespace

// The export is only compared with null and never called, so its signature does not matter here.
bool UnderWine() {
    return WineExport<void (*)()>(L"ntdll.dll", "wine_get_version") != nullptr;
}

std::string UnixPath(const std::filesystem::path& windowsPath) {
    using Fn = char*(__cdecl*)(const wchar_t*);
    auto fn = WineExport<Fn>(L"kernel32.dll", "wine_get_unix_file_name");
    if (!fn)
        throw std::runtime_error("not running under Wine");
    char* unix = fn(windowsPath.wstring().c_str());
    if (!unix)
        throw std::runtime_error("Wine has no Unix path for " + windowsPath.string());
    std::string out(unix);
    // Wine allocates the result on the process heap; it is freed only after out has its copy.
    HeapFree(GetProcessHeap(), 0, unix);
    return out;
}

std::filesystem::path DosPath(const std::string& unixPath) {
    using Fn = wchar_t*(__cdecl*)(const char*);
    auto fn = WineExport<Fn>(L"kernel32.dll", "wine_get_dos_file_name");
    if (!fn)
        throw std::runtime_error("not running under Wine");
    wchar_t* dos = fn(unixPath.c_str());
    if (!dos)
        throw std::runtime_error("Wine has no Windows path for " + unixPath);
    std::filesystem::path out(dos);
    HeapFree(GetProcessHeap(), 0, dos);
    return out;
}

// The old folder is read before the change. If the change throws, no destructor runs and none is
// needed. The working folder belongs to the whole process, other threads included.
ScopedCurrentDir::ScopedCurrentDir(const std::filesystem::path& dir)
    : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
}

ScopedCurrentDir::~ScopedCurrentDir() {
    // The error-code overload keeps a failed return from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
}

// Problems come back as text in angle brackets, so a test comparing the value fails with the
// reason in its message; only a missing value gives nullopt.
std::optional<std::string> ReadRunValue() {
    DWORD type = 0, size = 0;
    LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Zorvelin", RRF_RT_ANY | RRF_NOEXPAND,
                              &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND)
        return std::nullopt;
    if (rc != ERROR_SUCCESS)
        return "<registry error " + std::to_string(rc) + ">";
    // The size is in bytes; the extra zero element keeps the text terminated. For 10 bytes this
    // makes 6 elements.
    std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
    rc = RegGetValueW(HKEY_CURRENT_USER, kRunKey, L"Zorvelin", RRF_RT_ANY | RRF_NOEXPAND, &type,
                      data.data(), &size);
    if (rc != ERROR_SUCCESS)
        return "<registry error " + std::to_string(rc) + ">";
    if (type != REG_SZ)
        return "<value of type " + std::to_string(type) + ", not REG_SZ>";
    return Utf8(data.data());
}

// The result is ignored, so deleting a value that is not there is fine.
void DeleteRunValue() {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"Zorvelin");
}

RegistryLock::RegistryLock()
    : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\ZorvelinTestRegistry")) {
    if (!mutex_)
        throw std::runtime_error("cannot create the registry test lock");
    // Another process's mutex of this name is opened, not recreated, so this waits until its
    // holder releases it or ends.
    WaitForSingleObject(mutex_, INFINITE);
}

RegistryLock::~RegistryLock() {
    // Windows lets only the owning thread release a mutex, so the lock must be destroyed on the
    // thread that made it.
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

namespace {

constexpr const wchar_t* kShellFolders =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

}  // namespace

ScopedDocumentsFolder::ScopedDocumentsFolder(const std::string& folder) {
    DWORD size = 0;
    // RRF_NOEXPAND returns variables such as %USERPROFILE% as written, so the destructor can put
    // back the same text. When there is no value, old_ stays empty and the destructor deletes
    // ours.
    if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal", RRF_RT_ANY | RRF_NOEXPAND,
                     nullptr, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<wchar_t> data(size / sizeof(wchar_t) + 1);
        if (RegGetValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal", RRF_RT_ANY | RRF_NOEXPAND,
                         nullptr, data.data(), &size) == ERROR_SUCCESS) {
            old_ = data.data();
        }
    }
    const std::wstring value = Wide(folder);
    // The length is in bytes and counts the null: 4 characters take 10 bytes.
    if (RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal", REG_EXPAND_SZ, value.c_str(),
                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) !=
        ERROR_SUCCESS) {
        throw std::runtime_error("cannot set the Documents known folder");
    }
}

ScopedDocumentsFolder::~ScopedDocumentsFolder() {
    if (old_) {
        RegSetKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal", REG_EXPAND_SZ, old_->c_str(),
                        static_cast<DWORD>((old_->size() + 1) * sizeof(wchar_t)));
    } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, kShellFolders, L"Personal");
    }
}

namespace {

// A junction: a folder carrying a mount-point reparse point to `target` (absolute).
bool MakeJunction(const std::filesystem::path& link, const std::filesystem::path& target,
                  DWORD& error) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) {
        error = GetLastError();
        return false;
    }
    // Opening a folder needs the backup flag; the reparse flag opens the folder itself and not
    // what it may lead to.
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Read before RemoveDirectoryW, which may overwrite the last error.
        error = GetLastError();
        RemoveDirectoryW(link.c_str());
        return false;
    }
    std::wstring substitute = L"\\??\\" + target.wstring();
    std::wstring print = target.wstring();
    auto subBytes = static_cast<WORD>(substitute.size() * sizeof(wchar_t));
    auto printBytes = static_cast<WORD>(print.size() * sizeof(wchar_t));
    // Tag, data length and reserved (8 bytes), four name offsets/lengths (8 bytes), then the
    // two names, each ending in a null character.
    std::vector<char> buffer(16 + subBytes + 2 + printBytes + 2, 0);
    auto put16 = [&](size_t at, WORD v) { std::memcpy(buffer.data() + at, &v, 2); };
    DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
    std::memcpy(buffer.data(), &tag, 4);
    // Leaves out the 8-byte header. For the target C:\T the names take 16 and 8 bytes, the buffer
    // 44, this length 36, and the print name starts at offset 18.
    put16(4, static_cast<WORD>(buffer.size() - 8));
    put16(8, 0);
    put16(10, subBytes);
    put16(12, static_cast<WORD>(subBytes + 2));
    put16(14, printBytes);
    std::memcpy(buffer.data() + 16, substitute.c_str(), subBytes);
    std::memcpy(buffer.data() + 16 + subBytes + 2, print.c_str(), printBytes);
    DWORD returned = 0;
    BOOL ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(),
                              static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
    error = ok ? 0 : GetLastError();
    CloseHandle(h);
    // Frees the name again, so the symbolic link can take it.
    if (!ok)
        RemoveDirectoryW(link.c_str());
    return ok;
}

// Under Wine: /bin/ln run as a Unix process (Wine starts Unix programs from Windows ones).
std::string MakeUnixSymlink(const std::filesystem::path& link,
                            const std::filesystem::path& target) {
    // Only the parent is translated, as the link does not exist yet.
    std::filesystem::path parent = link.parent_path();
    std::string unixLink = UnixPath(parent) + "/" + link.filename().string();
    std::wstring cmd = L"ln -s \"" + Wide(UnixPath(target)) + L"\" \"" + Wide(unixLink) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    std::wstring ln = DosPath("/bin/ln").wstring();
    if (!CreateProcessW(ln.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        return "cannot start /bin/ln: error " + std::to_string(GetLastError());
    }
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    // A Unix child's handle may signal before it is done: wait for the link itself.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Success is judged by the link, not by the exit code of ln.
    while (!IsReparsePoint(link)) {
        if (std::chrono::steady_clock::now() > end)
            return "the symbolic link did not appear";
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

}  // namespace

std::string MakeDirectoryLink(const std::filesystem::path& link,
                              const std::filesystem::path& target) {
    DWORD error = 0;
    if (MakeJunction(link, target, error))
        return {};
    if (UnderWine())
        return MakeUnixSymlink(link, target);
    return "cannot make a junction: error " + std::to_string(error);
}

bool IsReparsePoint(const std::filesystem::path& path) {
    // A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, so it must be ruled
    // out before the flag is tested.
    DWORD attrs = GetFileAttributesW(path.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::filesystem::path ProgramDir() {
    // Room for the longest path Windows allows; n leaves out the null, so the resize trims the
    // rest.
    std::wstring buffer(32768, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    buffer.resize(n);
    return std::filesystem::path(buffer).parent_path();
}

}  // namespace zorvelin::wintest
