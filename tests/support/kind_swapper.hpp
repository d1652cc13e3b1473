#pragma once
// A file that keeps changing kind: a thread puts a regular file and a named pipe in turn under
// one name, each by an atomic rename, as fast as it can. And a guard that runs a look at that
// name over and over and fails, instead of hanging, when one of the looks waits on the pipe.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "odd_files.hpp"
#include "temp_dir.hpp"

namespace zorvelin::testing {

class KindSwapper {
  public:
    // `path` (whose folder must exist) holds `content` as a regular file at first, then a named
    // pipe, then `content` again, and so on until the swapper is gone; it is left a regular
    // file. Both kinds are kept in a spare folder on the same file system and put under
    // `path` through a new link and a rename, so the name never goes missing.
    KindSwapper(std::filesystem::path path, std::string_view content) : path_(std::move(path)) {
        WriteFile(spare_ / "regular", content);
        MakeFifo(spare_ / "pipe");
        put(spare_ / "regular");
        thread_ = std::thread([this] { run(); });
    }
    ~KindSwapper() {
        stop_ = true;
        thread_.join();
    }
    KindSwapper(const KindSwapper&) = delete;
    KindSwapper& operator=(const KindSwapper&) = delete;

    // How many times the name has changed kind.
    std::uint64_t swaps() const { return swaps_; }

    // Gives a reader that waits in the pipe's open a writer, so that it can go on.
    void releaseReaders() const {
        const int fd = ::open((spare_ / "pipe").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }

  private:
    void put(const std::filesystem::path& source) {
        const auto staged = spare_ / "staged";
        ::unlink(staged.c_str());
        if (::link(source.c_str(), staged.c_str()) != 0 ||
            ::rename(staged.c_str(), path_.c_str()) != 0)
            throw std::runtime_error("swap " + path_.string() + ": " + std::strerror(errno));
    }

    void run() {
        while (!stop_) {
            put(spare_ / "pipe");
            put(spare_ / "regular");
            swaps_ += 2;
        }
    }

    std::filesystem::path path_;
    TempDir spare_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> swaps_{0};
    std::thread thread_;
};

// Runs `look` on a thread of its own, over and over, until it has run `times` times and the
// swapper has changed its file's kind at least as often. False when that has not happened
// within `limit`: a look waits on the pipe. Every waiting look is then given a writer, so the
// thread ends and the test fails instead of hanging.
template <class Look>
bool LooksNeverWait(const KindSwapper& swapper, Look look, std::uint64_t times,
                    std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::atomic<bool> stop{false};
    auto done = std::async(std::launch::async, [&] {
        for (std::uint64_t i = 0; !stop && (i < times || swapper.swaps() < times); ++i)
            look();
    });
    const bool ended = done.wait_for(Scaled(limit)) == std::future_status::ready;
    stop = true;
    while (done.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        swapper.releaseReaders();
    return ended;
}

}  // namespace zorvelin::testing
