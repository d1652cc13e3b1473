#pragma once
// What the tests of the Windows program under Wine need on the Linux side: a private X server,
// a private Wine prefix with its own home folder (Wine links the Windows user's Documents and
// Desktop into the home folder, so the real one is never used) and a detached wine server,
// Windows programs started in it, and the program's window as X shows it.
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "logged_process.hpp"

namespace zorvelin::wine {

using Env = std::map<std::string, std::string>;

// A Linux child process with the test's environment plus `env`, its output into a log file.
using Process = testing::LoggedProcess;

using testing::Xvfb;

// A fresh Wine prefix under `root` (root/prefix, home folder root/home), made with wineboot,
// with a persistent wine server that `~Prefix` ends.
class Prefix {
  public:
    Prefix(const std::filesystem::path& root, const std::string& display);
    ~Prefix();
    Prefix(const Prefix&) = delete;
    Prefix& operator=(const Prefix&) = delete;

    // Empty when the prefix is ready, else what went wrong.
    const std::string& error() const { return error_; }
    // The environment every Wine program of this prefix runs with, plus `extra`.
    Env env(const Env& extra = {}) const;
    // Starts a Windows program (a Linux path to it) with `args`.
    Process start(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const Env& extra = {}, const std::string& logName = "wine.log") const;
    // Starts a Windows program through `start /wait`, so that the process ends with the
    // program's own Windows exit status, also when another program ended it (a process that
    // `start` ran directly is seen ending with status 0 then). `program` is a Linux path, or a
    // Windows one when it starts with a drive. `windowsEnv` is set inside Windows, by `cmd`,
    // for the variables Wine sets itself from the prefix (APPDATA and the like).
    Process startWaited(const std::string& program, const Env& extra = {},
                        const std::string& logName = "wine.log", const Env& windowsEnv = {}) const;
    // Runs a Windows program and waits for its end (up to two minutes); its exit status, and
    // its output in `output` when given.
    int run(const std::vector<std::string>& args, std::string* output = nullptr,
            const Env& extra = {}) const;

    // The Windows user's folders, as Linux paths (links resolved).
    std::filesystem::path userProfile() const;  // C:\users\<name>
    std::filesystem::path roamingAppData() const;
    std::filesystem::path localAppData() const;
    std::filesystem::path documents() const;
    // The user's profile folder as Windows names it: C:\users\<name>.
    std::string windowsUserProfile() const;
    // The Windows path of a Linux path (Wine's Z: drive is the Linux root).
    static std::string windowsPath(const std::filesystem::path& unixPath);
    // The data of a per-user registry value, as `reg query` prints it; nothing when missing.
    std::optional<std::string> userRegistryValue(const std::string& key,
                                                 const std::string& name) const;

    const std::filesystem::path& root() const { return root_; }

  private:
    std::filesystem::path root_;
    std::string display_;
    std::string error_;
};

// The program's top-level X window by its title.
struct WindowInfo {
    bool viewable = false;
    int width = 0;
    int height = 0;
};
std::optional<WindowInfo> FindWindow(const std::string& display, const std::string& title);
// Saves the window titled `title` as a PNG; empty on success, else what went wrong.
std::string SaveWindowPng(const std::string& display, const std::string& title,
                          const std::filesystem::path& png);

}  // namespace zorvelin::wine
