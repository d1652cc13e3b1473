#pragma once
// Programs a test starts on Linux: one with the test's environment plus variables of its own,
// its output into a log file and standard input from /dev/null, killed when the object goes
// away while it still runs (ChildProcess is the portable one that shares the test's
// streams); and a private X server.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvelin::testing {

class LoggedProcess {
  public:
    // Starts argv[0], looked up along PATH, with `env` over the test's environment. With
    // `extraFd` >= 0 the program gets that descriptor as its descriptor 3.
    LoggedProcess(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env, const std::string& logFile,
                  int extraFd = -1);
    ~LoggedProcess();
    LoggedProcess(const LoggedProcess&) = delete;
    LoggedProcess& operator=(const LoggedProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit status once ended (128 + signal), else nothing; does not block.
    std::optional<int> status();
    // Waits up to `deadline` for the end; the status, or nothing when still running.
    std::optional<int> wait(std::chrono::milliseconds deadline);
    void terminate();  // SIGTERM
    void kill();       // SIGKILL, and waits for the end

  private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A private X server on a free display, which it names through -displayfd. Ended with
// SIGTERM, so it removes its lock file.
class Xvfb {
  public:
    explicit Xvfb(const std::string& logFile, const std::string& program = "Xvfb");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    std::string display;  // empty when the server did not come up

  private:
    std::optional<LoggedProcess> server_;
};

}  // namespace zorvelin::testing
