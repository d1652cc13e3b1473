// Starting the Windows tools: found along PATH (never the working folder), arguments quoted
// by the CommandLineToArgvW rules, standard streams on NUL, no creation flags.
#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows_command.hpp"

namespace zorvelin::platform {
namespace {

// Converts in two passes: the call without a buffer only returns the length, the second fills a
// string of that size. The length is passed explicitly, so no terminator is counted. Empty input
// returns early because the API reports a zero length as an error.
std::wstring widen(const std::string& s) {
    if (s.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring& w) {
    if (w.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

std::string env(const wchar_t* name) {
    // With no buffer the call returns the size including the terminator, and 0 for an unset
    // variable, which comes back as empty text.
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0)
        return {};
    std::wstring value(n, L'\0');
    // On success this count leaves the terminator out, so the resize drops it: for ".EXE" the
    // first call gives 5, this one 4.
    n = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    return narrow(value);
}

std::string lastError(const std::string& what) {
    // Read before anything else, since the calls below may overwrite the thread's last error.
    DWORD code = GetLastError();
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = text ? narrow(text) : "error " + std::to_string(code);
    if (text)
        LocalFree(text);
    // System messages usually end in a full stop and a line break; "Access is denied." with its
    // line break becomes "Access is denied", which fits after the prefix.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return what + ": " + message;
}

bool isFile(const std::string& path) {
    DWORD attrs = GetFileAttributesW(widen(path).c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Compares volume serial number and file index instead of path text, so two spellings of a path,
// or two hard links, count as one file. If either file cannot be opened the answer is false, which
// makes FindWindowsProgram refuse the program.
bool sameFile(const std::string& a, const std::string& b) {
    auto identity = [](const std::string& p, BY_HANDLE_FILE_INFORMATION& info) {
        // Access 0 asks for attributes only, and full sharing keeps this short open from colliding
        // with programs that are using the file.
        HANDLE h =
            CreateFileW(widen(p).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        bool ok = GetFileInformationByHandle(h, &info) != 0;
        CloseHandle(h);
        return ok;
    };
    BY_HANDLE_FILE_INFORMATION ia{}, ib{};
    if (!identity(a, ia) || !identity(b, ib))
        return false;
    return ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
           ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
}

std::string workingDir() {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring dir(n, L'\0');
    n = GetCurrentDirectoryW(n, dir.data());
    dir.resize(n);
    return narrow(dir);
}

}  // namespace

std::string RunWindowsTool(const std::string& name, const std::vector<std::string>& args,
                           bool wait) {
    // The search runs before any handle is opened, so its failure can return without cleanup.
    auto program = FindWindowsProgram(name, env(L"PATH"), env(L"PATHEXT"), workingDir(),
                                      WindowsFiles{isFile, sameFile});
    if (!program.ok())
        return program.error;

    // The program's path goes first because a Windows program expects its own name as argument 0.
    std::vector<std::string> argv{program.value};
    argv.insert(argv.end(), args.begin(), args.end());
    // Kept in a writable string: CreateProcessW may modify the command line it is given.
    std::wstring commandLine = widen(WindowsCommandLine(argv));

    // TRUE makes the NUL handle inheritable, which the handle list below requires of its entries.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE nul =
        CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    &inherit, OPEN_EXISTING, 0, nullptr);
    if (nul == INVALID_HANDLE_VALUE)
        return lastError("open NUL");

    // Only the null device is handed to the child: without this list the tool would get
    // every inheritable handle of the program (sockets, pipes), and a pipe it keeps open
    // holds up whoever reads the other end.
    SIZE_T listSize = 0;
    // This call is expected to fail; it only reports how many bytes a list with one attribute
    // needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listBuffer(listSize);
    auto* handleList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
    if (!InitializeProcThreadAttributeList(handleList, 1, 0, &listSize)) {
        std::string error = lastError("exec: \"" + name + "\"");
        CloseHandle(nul);
        return error;
    }
    // The list keeps a pointer to `nul`, not a copy, so the variable must outlive the list. Every
    // exit from here on deletes the list before closing the handle.
    if (!UpdateProcThreadAttribute(handleList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul,
                                   sizeof(nul), nullptr, nullptr)) {
        std::string error = lastError("exec: \"" + name + "\"");
        DeleteProcThreadAttributeList(handleList);
        CloseHandle(nul);
        return error;
    }

    STARTUPINFOEXW si{};
    // The size must be that of the extended structure, or the attribute list behind the ordinary
    // part would not be accepted.
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = nul;
    si.StartupInfo.hStdOutput = nul;
    si.StartupInfo.hStdError = nul;
    si.lpAttributeList = handleList;
    PROCESS_INFORMATION pi{};
    // The extended start-up information carries the handle list; it sets no other behaviour.
    BOOL started =
        CreateProcessW(widen(program.value).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi);
    // The error text is built before the cleanup calls, which could change the last error.
    std::string error = started ? "" : lastError("exec: \"" + name + "\"");
    DeleteProcThreadAttributeList(handleList);
    // A started tool has its own inherited copy of the handle, so closing this one does not affect
    // its streams.
    CloseHandle(nul);
    if (!started)
        return error;

    CloseHandle(pi.hThread);
    // Without `wait`, an empty result means only that the tool started; with it, that the tool
    // also ended with status 0.
    if (wait) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD status = 0;
        if (!GetExitCodeProcess(pi.hProcess, &status)) {
            error = lastError("wait");
        } else if (status != 0) {
            error = "exit status " + std::to_string(status);
        }
    }
    // Closing the handle does not stop a tool that is still running.
    CloseHandle(pi.hProcess);
    return error;
}

}  // namespace zorvelin::platform
