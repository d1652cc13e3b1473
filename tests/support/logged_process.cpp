/*
 * Starts a program with posix_spawnp and follows it to its end, and runs the X server on top of
 * that. When the spawn fails pid_ stays -1, and the later calls do nothing. status() reaps the
 * child and keeps the result in status_; terminate() and kill() ask it first, so they send no
 * signal to a pid already reaped.
 */
#include "logged_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "wait.hpp"

extern char** environ;

namespace zorvelin::testing {

LoggedProcess::LoggedProcess(const std::vector<std::string>& argv,
                             const std::map<std::string, std::string>& env,
                             const std::string& logFile, int extraFd) {
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        if (auto eq = kv.find('='); eq != std::string::npos)
            all[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (const auto& [k, v] : env)
        all[k] = v;
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : all)
        envStrings.push_back(k + "=" + v);
    // These pointers lead into envStrings and argvCopy, which must stay unchanged until the spawn.
    std::vector<char*> envp, args;
    for (auto& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& s : argvCopy)
        args.push_back(s.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0644);
    // File actions run in the order added, so descriptor 1 is already the log when 2 is copied
    // from it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (extraFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) == 0)
        pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

LoggedProcess::~LoggedProcess() {
    kill();
}

std::optional<int> LoggedProcess::status() {
    if (!status_ && pid_ > 0) {
        int st = 0;
        // A child can be reaped only once, hence the stored result. Exit code 7 gives 7, an end by
        // SIGTERM (15) gives 143.
        if (::waitpid(pid_, &st, WNOHANG) == pid_)
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }
    return status_;
}

std::optional<int> LoggedProcess::wait(std::chrono::milliseconds deadline) {
    WaitFor([&] { return status().has_value(); }, deadline);
    return status();
}

void LoggedProcess::terminate() {
    if (pid_ > 0 && !status())
        ::kill(pid_, SIGTERM);
}

void LoggedProcess::kill() {
    if (pid_ > 0 && !status()) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
        status_ = 128 + SIGKILL;
    }
}

Xvfb::Xvfb(const std::string& logFile, const std::string& program) {
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    server_.emplace(std::vector<std::string>{program, "-displayfd", "3", "-screen", "0",
                                             "1024x768x24", "-nolisten", "tcp"},
                    std::map<std::string, std::string>{}, logFile, fds[1]);
    ::close(fds[1]);
    // The parent's write end is closed by now, so a server that dies without naming a display ends
    // the read loop instead of blocking it. A reply of "5" and a newline makes display ":5".
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (!number.empty())
        display = ":" + number;
}

Xvfb::~Xvfb() {
    if (server_) {
        // A server that outlasts the ten seconds is killed when server_ is destroyed.
        server_->terminate();
        server_->wait(std::chrono::seconds(10));
    }
}

}  // namespace zorvelin::testing
