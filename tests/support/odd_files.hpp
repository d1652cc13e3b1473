#pragma once
// Files that are not regular files, made for real in a test folder: named pipes, links to
// devices, sockets, broken links. And a guard that runs a call that must not wait on one.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>

#include "wait.hpp"

namespace zorvelin::testing {

inline void MakeFifo(const std::filesystem::path& path) {
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("mkfifo " + path.string() + ": " + std::strerror(errno));
}

// A listening Unix socket at `path`; its descriptor stays open for the test's life.
inline void MakeSocket(const std::filesystem::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error("socket " + path.string() + ": " + std::strerror(errno));
}

// Runs `call` on a thread of its own and waits at most `limit` for it. When it does not end
// (it opened a named pipe and waits for a writer), every pipe in `pipes` is opened for
// writing so that it can end, and false is returned.
template <class Call>
bool EndsWithoutWaiting(Call call, std::initializer_list<std::filesystem::path> pipes,
                        std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto done = std::async(std::launch::async, std::move(call));
    if (done.wait_for(Scaled(limit)) == std::future_status::ready)
        return true;
    for (const auto& pipe : pipes) {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
    return false;
}

}  // namespace zorvelin::testing
