#pragma once
// A program a test starts and watches: it inherits the test's environment and standard
// streams, and is killed when the object goes away while it still runs. POSIX and Windows.
#include <optional>
#include <string>
#include <vector>

namespace zorvelin::testing {

class ChildProcess {
  public:
    // Starts args[0] with the rest as its arguments (UTF-8 text).
    explicit ChildProcess(const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return started_; }
    // The exit status once the program has ended (128 + the signal's number when a signal
    // ended it), else nothing. Does not block.
    std::optional<int> exitStatus();
    void kill();

  private:
    bool started_ = false;
    std::optional<int> status_;
#ifdef _WIN32
    void* process_ = nullptr;
#else
    int pid_ = -1;
#endif
};

}  // namespace zorvelin::testing
