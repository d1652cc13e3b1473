/*
 * Asks Windows for the per-user folders and the executable's path, and hands them on as UTF-8.
 * Three of the folders are read from environment variables, while the documents folder comes from
 * the shell's known folders. System calls use UTF-16 throughout, and text is converted only once
 * it is complete.
 */
#include <windows.h>
// After windows.h, which they rely on.
#include <knownfolders.h>
#include <shlobj.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/folders.hpp"

namespace zorvelin::platform {

namespace {

// `length` leaves out the terminator, so the result holds none either. The first conversion call
// only measures, the second fills.
std::string toUTF8(const wchar_t* text, int length) {
    if (length <= 0)
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(size > 0 ? size : 0, '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
    return out;
}

// The environment variable's value in UTF-8, empty when unset.
std::string env(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::vector<wchar_t> buffer(size);
    // The measuring call counts the terminator and this one does not: for an eight-character value
    // they return 9 and 8. A result of `size` or more means the value grew in between, and it is
    // treated as unset.
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), size);
    if (length == 0 || length >= size)
        return {};
    return toUTF8(buffer.data(), static_cast<int>(length));
}

Result<std::string> fromEnv(const wchar_t* name, const char* shown) {
    std::string value = env(name);
    if (value.empty())
        return Result<std::string>::failure(std::string(shown) + " is not defined");
    return Result<std::string>::success(std::move(value));
}

}  // namespace

Result<std::string> UserConfigDir() {
    return fromEnv(L"AppData", "%AppData%");
}

Result<std::string> HomeDir() {
    return fromEnv(L"USERPROFILE", "%userprofile%");
}

Result<std::string> DocumentsDir() {
    PWSTR path = nullptr;
    // Not verified: whether the folder exists is the caller's question.
    const HRESULT hr =
        SHGetKnownFolderPath(FOLDERID_Documents, KF_FLAG_DONT_VERIFY, nullptr, &path);
    if (FAILED(hr)) {
        // The path is to be freed after a failure too; CoTaskMemFree accepts null.
        CoTaskMemFree(path);
        // The cast keeps the code positive: 0x80004005 shows as 2147500037, not a negative number.
        return Result<std::string>::failure("documents folder: error " +
                                            std::to_string(static_cast<unsigned long>(hr)));
    }
    std::string text = toUTF8(path, static_cast<int>(wcslen(path)));
    CoTaskMemFree(path);
    if (text.empty())
        return Result<std::string>::failure("documents folder: empty");
    return Result<std::string>::success(std::move(text));
}

Result<std::string> UserDataDir() {
    return fromEnv(L"LocalAppData", "%LocalAppData%");
}

Result<std::string> ExecutablePath() {
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return Result<std::string>::failure("executable path: error " +
                                                std::to_string(GetLastError()));
        }
        // A path that does not fit is cut and returns the full buffer size, so only a smaller
        // length is complete. From 260 characters the next try has 520.
        if (length < buffer.size()) {
            return Result<std::string>::success(toUTF8(buffer.data(), static_cast<int>(length)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zorvelin::platform
