// A stand-in for the Windows tools `reg` and `rundll32`, copied under their names into test
// folders. It records where it was started from, its arguments as CommandLineToArgvW splits
// them and the kind of its standard streams, then (on request) waits, writes "end" and exits with a
// chosen status. Driven by the environment it inherits:
//   ZORVELIN_FAKE_LOG   file to append the record to (one line per item)
//   ZORVELIN_FAKE_HOLD  file whose appearance it waits for (at most a minute)
//   ZORVELIN_FAKE_EXIT  exit status (default 0)
//   ZORVELIN_FAKE_PROBE a handle value and a file path ("<value> <path>"): records
//                       "probe=inherited" when that handle is open here on that file
#include <windows.h>
// After windows.h, which declares what it uses.
#include <shellapi.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

std::wstring env(const wchar_t* name) {
    wchar_t buffer[32768];
    DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string utf8(const std::wstring& w) {
    if (w.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

const char* streamKind(DWORD which) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return "none";
    switch (GetFileType(h)) {
        case FILE_TYPE_CHAR:
            return "char";
        case FILE_TYPE_PIPE:
            return "pipe";
        case FILE_TYPE_DISK:
            return "disk";
        default:
            return "unknown";
    }
}

// Whether the handle named in ZORVELIN_FAKE_PROBE is open in this process on the file named
// there, which only inheritance from the starting process can have done.
bool probeInherited() {
    std::wstring probe = env(L"ZORVELIN_FAKE_PROBE");
    auto space = probe.find(L' ');
    if (space == std::wstring::npos)
        return false;
    auto handle = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(_wtoi64(probe.c_str())));
    DWORD flags = 0;
    if (!GetHandleInformation(handle, &flags))
        return false;
    wchar_t path[32768];
    DWORD n = GetFinalPathNameByHandleW(handle, path, 32768, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 32768)
        return false;
    HANDLE expected = CreateFileW(probe.substr(space + 1).c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    if (expected == INVALID_HANDLE_VALUE)
        return false;
    wchar_t expectedPath[32768];
    DWORD m = GetFinalPathNameByHandleW(expected, expectedPath, 32768, FILE_NAME_NORMALIZED);
    CloseHandle(expected);
    return m == n && std::wstring(path, n) == std::wstring(expectedPath, m);
}

void appendToLog(const std::string& text) {
    std::wstring log = env(L"ZORVELIN_FAKE_LOG");
    if (log.empty())
        return;
    HANDLE f = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(f, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(f);
}

}  // namespace

int main() {
    std::wstring self(32768, L'\0');
    self.resize(GetModuleFileNameW(nullptr, self.data(), 32768));

    std::string record = "program=" + utf8(self) + "\n";
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    for (int i = 1; i < argc; ++i)
        record += "arg=" + utf8(argv[i]) + "\n";
    LocalFree(argv);
    record += std::string("stdin=") + streamKind(STD_INPUT_HANDLE) + "\n";
    record += std::string("stdout=") + streamKind(STD_OUTPUT_HANDLE) + "\n";
    record += std::string("stderr=") + streamKind(STD_ERROR_HANDLE) + "\n";
    record += std::string("probe=") + (probeInherited() ? "inherited" : "absent") + "\n";

    appendToLog(record);

    std::wstring hold = env(L"ZORVELIN_FAKE_HOLD");
    for (int i = 0; !hold.empty() && i < 6000; ++i) {
        if (GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        Sleep(10);
    }
    appendToLog("end\n");
    std::wstring status = env(L"ZORVELIN_FAKE_EXIT");
    return status.empty() ? 0 : _wtoi(status.c_str());
}
