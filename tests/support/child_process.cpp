/*
 * Starts a helper program for a test, polls it and ends it, with one implementation for Windows
 * (also under Wine) and one for POSIX. After a failed start the constructor returns with started_
 * false; exitStatus() then stays empty and kill() does nothing. exitStatus() polls and keeps the
 * result in status_, and both kill() and the destructor ask it first, so a child already seen to
 * have ended is not killed.
 */
#include "child_process.hpp"

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_command.hpp"
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;
#endif

namespace zorvelin::testing {

#ifdef _WIN32

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// Under Wine, a program path as the build wrote it (/work/build/x.exe) is a Unix path: Wine
// names the same file with a drive letter.
std::string windowsProgramPath(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return path;
    using ToDos = wchar_t*(__cdecl*)(const char*);
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    // Looked up at run time because only Wine exports this function; on real Windows the lookup
    // gives null and the path stays as it is.
    auto toDos = kernel ? reinterpret_cast<ToDos>(reinterpret_cast<void*>(
                              GetProcAddress(kernel, "wine_get_dos_file_name")))
                        : nullptr;
    if (!toDos)
        return path;
    wchar_t* dos = toDos(path.c_str());
    if (!dos)
        return path;
    const std::wstring text(dos);
    // The string comes from the process heap and is ours to free, once text holds a copy.
    HeapFree(GetProcessHeap(), 0, dos);
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& givenArgs) {
    std::vector<std::string> args = givenArgs;
    args.at(0) = windowsProgramPath(args.at(0));
    // CreateProcessW may write into the command line, so it gets a mutable buffer, built after
    // args[0] was replaced.
    std::wstring commandLine = wide(platform::WindowsCommandLine(args));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // Under Wine a start has failed now and then while many test programs start at once (one
    // shared wineserver): a few tries before the start counts as failed.
    bool created = false;
    for (int attempt = 0; attempt < 5 && !created; ++attempt) {
        if (attempt > 0)
            Sleep(200);
        created = CreateProcessW(wide(args.at(0)).c_str(), commandLine.data(), nullptr, nullptr,
                                 FALSE, 0, nullptr, nullptr, &startup, &info) != 0;
    }
    if (!created)
        return;
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    started_ = true;
}

ChildProcess::~ChildProcess() {
    if (started_ && !exitStatus())
        kill();
    if (process_)
        CloseHandle(process_);
}

std::optional<int> ChildProcess::exitStatus() {
    // The wait with timeout 0 comes first because the exit code of a running process reads as
    // STILL_ACTIVE (259).
    if (!status_ && started_ && WaitForSingleObject(process_, 0) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        status_ = static_cast<int>(code);
    }
    return status_;
}

void ChildProcess::kill() {
    if (started_ && !exitStatus()) {
        // 137 is 128 + 9, what the POSIX side reports after SIGKILL.
        TerminateProcess(process_, 137);
        // TerminateProcess can return before the process is gone; without this wait exitStatus()
        // could still find it running.
        WaitForSingleObject(process_, INFINITE);
        exitStatus();
    }
}

#else

ChildProcess::ChildProcess(const std::vector<std::string>& args) {
    // posix_spawn takes char* pointers, so argv points into this copy, which must stay unchanged
    // until the call returns.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return;
    pid_ = pid;
    started_ = true;
}

ChildProcess::~ChildProcess() {
    if (started_ && !exitStatus())
        kill();
}

std::optional<int> ChildProcess::exitStatus() {
    if (!status_ && started_) {
        int st = 0;
        // waitpid gives 0 while the child runs. Once it returns the pid, the child is reaped and
        // cannot be asked about again, hence the stored status_.
        if (waitpid(pid_, &st, WNOHANG) == pid_)
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return status_;
}

void ChildProcess::kill() {
    if (started_ && !exitStatus()) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
}

#endif

}  // namespace zorvelin::testing
