/*
 * Looks up the current user's folders and the running executable's path from the environment, the
 * password database and /proc. The configuration and data folders share one route: an absolute XDG
 * variable wins, otherwise a fixed subfolder is appended to the home folder, whose error is passed
 * on unchanged. Nothing is cached, created or checked for existence.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errno_text.hpp"
#include "platform/folders.hpp"

namespace zorvelin::platform {

namespace {

std::string env(const char* name) {
    // Nothing in the program changes its environment, so reading it races with nothing.
    const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe)
    // An unset variable and an empty one look the same to callers.
    return v ? std::string(v) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path (relative values are
// invalid and ignored), else `fallback` under the home folder.
Result<std::string> xdgDir(const char* variable, const char* fallback) {
    std::string dir = env(variable);
    if (!dir.empty() && dir.front() == '/')
        return Result<std::string>::success(dir);
    auto home = HomeDir();
    if (!home.ok())
        return home;
    return Result<std::string>::success(home.value + "/" + fallback);
}

}  // namespace

Result<std::string> UserConfigDir() {
    return xdgDir("XDG_CONFIG_HOME", ".config");
}

Result<std::string> DocumentsDir() {
    return Result<std::string>::failure("documents live under the home folder here");
}

Result<std::string> UserDataDir() {
    return xdgDir("XDG_DATA_HOME", ".local/share");
}

Result<std::string> HomeDir() {
    std::string home = env("HOME");
    // Taken as it stands, even when relative, unlike the XDG variables.
    if (!home.empty())
        return Result<std::string>::success(home);

    // sysconf gives -1 when the system states no size, hence the fixed 16384.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A missing entry also returns 0, with `found` left null. `pw_dir` points into `buffer`, so it
    // is copied out before returning.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] != '\0') {
        return Result<std::string>::success(found->pw_dir);
    }
    return Result<std::string>::failure("$HOME is not defined");
}

Result<std::string> ExecutablePath() {
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return Result<std::string>::failure(std::string("executable path: ") +
                                                ErrnoText(errno));
        }
        // readlink cuts a long path silently and adds no terminator, so a full buffer may hold a
        // partial path: 4096 bytes read into 4096 are read again with 8192.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return Result<std::string>::success(std::string(buffer.data(), n));
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace zorvelin::platform
