#include "platform/keyring_linux.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>

extern char** environ;

namespace zorvelin::platform {

namespace {

// The most a key's line can be (44 characters of Base64 and the newline), with room to spare:
// a helper that says more is not giving a key.
constexpr std::size_t kLongestAnswer = 128;

// Reads `fd` to its end, or until `limit` passes or more than kLongestAnswer bytes come.
// Whether the end was reached. Room for the whole answer is made first, so no copy of a key
// is left behind in memory given back.
bool readAnswer(int fd, std::chrono::milliseconds limit, std::string& answer) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::array<char, kLongestAnswer + 1> buffer{};
    answer.reserve(2 * buffer.size());
    struct Wipe {
        std::array<char, kLongestAnswer + 1>& bytes;
        ~Wipe() { sodium_memzero(bytes.data(), bytes.size()); }
    } wipe{buffer};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        answer.append(buffer.data(), static_cast<std::size_t>(n));
        if (answer.size() > kLongestAnswer)
            return false;
    }
}

}  // namespace

std::optional<std::string> AskKeyring(const std::string& helper, bool create,
                                      std::chrono::milliseconds limit) {
    if (helper.empty())
        return std::nullopt;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return std::nullopt;

    // Its answer on a pipe; nothing to read, and its complaints go nowhere.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::string program = helper;
    std::string ask = create ? "find-or-create" : "find";
    char* argv[] = {program.data(), ask.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return std::nullopt;
    }

    std::string answer;
    const bool ended = readAnswer(out[0], limit, answer);
    ::close(out[0]);
    if (!ended)
        ::kill(pid, SIGKILL);  // no answer in time: the keyring counts as absent
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        sodium_memzero(answer.data(), answer.size());
        return std::nullopt;
    }
    if (!answer.empty() && answer.back() == '\n')
        answer.pop_back();
    return answer;
}

std::string KeyringHelper() {
    std::array<char, PATH_MAX> self{};
    const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (n <= 0)
        return {};
    std::string path(self.data(), static_cast<std::size_t>(n));
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash) + "/zorvelin-keyring";
}

}  // namespace zorvelin::platform
