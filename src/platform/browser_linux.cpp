// The browser hand-off on a Linux desktop: `xdg-open` with the URL as its one argument,
// started without a shell, not waited for, and reaped by a small thread so that no zombie
// process stays behind.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "platform/browser.hpp"
#include "platform/errno_text.hpp"

extern char** environ;

namespace zorvelin::platform {
namespace {

bool startsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

std::string OpenBrowser(const std::string& url) {
    // Only web pages are handed on: xdg-open would also open (and run) local files.
    if (!startsWith(url, "https://") && !startsWith(url, "http://")) {
        return "not a web address: " + url;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY,
                                         0);
    }
    std::string tool = "xdg-open";
    std::string arg = url;
    char* argv[] = {tool.data(), arg.data(), nullptr};
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return "exec: \"xdg-open\": " + ErrnoText(rc);

    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return {};
}

}  // namespace zorvelin::platform
