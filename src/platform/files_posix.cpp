#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/errno_text.hpp"
#include "platform/files.hpp"
#include "platform/paths.hpp"

namespace zorvelin::platform {

namespace {

// "open /a/b: permission denied", as error texts are written here.
std::string failure(std::string_view operation, const std::string& path, int err) {
    std::string reason = ErrnoText(err);
    if (!reason.empty())
        reason[0] = static_cast<char>(std::tolower(reason[0]));
    return std::string(operation) + " " + path + ": " + reason;
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parentOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string writeAll(int fd, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return failure("write", path, errno);
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Makes a rename in `folder` durable. Some file systems cannot sync a folder; the rename
// has happened either way, so a failure here is not reported.
void syncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

Ownership ownershipOf(const struct stat& st) {
    Ownership o;
    if (st.st_uid == ::geteuid()) {
        o.owner = Ownership::Owner::user;
    } else if (st.st_uid == 0) {
        o.owner = Ownership::Owner::administrator;
    } else {
        o.owner = Ownership::Owner::other;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(st.st_uid, &entry, buffer, sizeof buffer, &found) == 0 && found) {
        o.ownerName = found->pw_name;
    } else {
        o.ownerName = "uid " + std::to_string(st.st_uid);
    }
    o.othersMayWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    o.mode = st.st_mode & 07777;
    return o;
}

FileStamp stampOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<Ownership> OwnershipOf(const std::string& path, bool followLink) {
    struct stat st {};
    if ((followLink ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        return std::nullopt;
    return ownershipOf(st);
}

std::string MakeDirs(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? std::string() : failure("mkdir", dir, ENOTDIR);
    }
    std::string trimmed = dir;
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    const auto slash = trimmed.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
        if (auto err = MakeDirs(trimmed.substr(0, slash)); !err.empty())
            return err;
    }
    if (::mkdir(trimmed.c_str(), 0700) != 0) {
        const int err = errno;
        // Someone else may have made it meanwhile.
        if (!isFolder(trimmed))
            return failure("mkdir", trimmed, err);
    }
    return {};
}

namespace {

constexpr std::uint64_t kCopyBuffer = std::uint64_t{256} * 1024;

// Makes a new file at `tmpPath` that `write` fills, flushes it to disk and renames it over
// `path`; `written`, when given, gets the new file's stamp. The error text, empty on success.
template <typename Write>
std::string replaceWith(const std::string& path, const std::string& tmpPath, Write write,
                        std::optional<FileStamp>* written) {
    // The temporary file is always a new one: whatever stands under its name (a stale file
    // with wider rights, a link planted there) is removed, and the file is created exclusively
    // without following a link, so the data goes nowhere but into a file only the owner reads.
    if (::unlink(tmpPath.c_str()) != 0 && errno != ENOENT)
        return failure("remove", tmpPath, errno);
    const int fd =
        ::open(tmpPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failure("open", tmpPath, errno);
    std::string err;
    // The mode given to open only narrows under the umask; make it exactly owner-only.
    if (::fchmod(fd, 0600) != 0)
        err = failure("chmod", tmpPath, errno);
    if (err.empty())
        err = write(fd);
    // The data must be on disk before the rename makes it the file: otherwise a power cut
    // can leave an empty or partial file under the final name.
    if (err.empty() && ::fsync(fd) != 0)
        err = failure("sync", tmpPath, errno);
    // From the very file written, not from the name after the rename, which another hand
    // could have replaced meanwhile.
    if (struct stat st{}; err.empty() && written != nullptr && ::fstat(fd, &st) == 0)
        *written = stampOf(st);
    if (::close(fd) != 0 && err.empty())
        err = failure("close", tmpPath, errno);
    if (err.empty() && ::rename(tmpPath.c_str(), path.c_str()) != 0)
        err = failure("rename " + tmpPath, path, errno);
    if (!err.empty()) {
        // No partial file stays behind (a full disk would keep it full).
        ::unlink(tmpPath.c_str());
        return err;
    }
    syncFolder(parentOf(path));
    return {};
}

// Copies `size` bytes at `offset` of `from` to the end of `to` through a buffer that stays
// in the processor's cache (the kernel's own copy between two files is slower on ext4). The
// error text, empty on success; `ended` is set when `from` ends first.
std::string copyRange(int from, std::uint64_t offset, std::uint64_t size, int to,
                      const std::string& fromPath, const std::string& toPath, bool& ended) {
    std::vector<char> buffer(std::min<std::uint64_t>(size, kCopyBuffer));
    auto at = static_cast<off_t>(offset);
    while (size > 0) {
        const ssize_t n =
            ::pread(from, buffer.data(), std::min<std::uint64_t>(size, buffer.size()), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return failure("read", fromPath, errno);
        if (n == 0) {
            ended = true;
            return "read " + fromPath + ": the file ended early";
        }
        if (auto err = writeAll(to, {buffer.data(), static_cast<std::size_t>(n)}, toPath);
            !err.empty())
            return err;
        at += n;
        size -= static_cast<std::uint64_t>(n);
    }
    return {};
}

}  // namespace

std::string ReplaceFile(const std::string& path, const std::string& tmpPath, std::string_view data,
                        std::optional<FileStamp>* written) {
    return replaceWith(
        path, tmpPath, [&](int fd) { return writeAll(fd, data, tmpPath); }, written);
}

ReplaceOutcome ReplaceFileFromParts(const std::string& path, const std::string& tmpPath,
                                    const std::vector<FilePart>& parts, const FileStamp& replaced,
                                    std::optional<FileStamp>* written) {
    ReplaceOutcome outcome;
    const int from = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (from < 0 || ::fstat(from, &st) != 0 || !S_ISREG(st.st_mode) || !(stampOf(st) == replaced)) {
        if (from >= 0)
            ::close(from);
        outcome.replacedChanged = true;
        return outcome;
    }
    bool ended = false;
    outcome.error = replaceWith(
        path, tmpPath,
        [&](int to) {
            for (const FilePart& part : parts) {
                auto err = part.fromReplaced
                               ? copyRange(from, part.offset, part.size, to, path, tmpPath, ended)
                               : writeAll(to, part.bytes, tmpPath);
                if (!err.empty())
                    return err;
            }
            return std::string();
        },
        written);
    ::close(from);
    outcome.replacedChanged = ended;
    return outcome;
}

FileContents ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    FileContents result;
    // Non-blocking, so that a named pipe under the name is seen for what it is instead of
    // waiting for a writer; only a regular file is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        result.error = failure("open", path, errno);
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int err = errno;
        ::close(fd);
        if (st.st_mode != 0)
            result.ownership = ownershipOf(st);
        if (S_ISDIR(st.st_mode)) {
            result.error = failure("read", path, EISDIR);
        } else if (st.st_mode == 0) {
            result.error = failure("stat", path, err);
        } else {
            result.error = "read " + path + ": not a regular file";
        }
        return result;
    }
    result.ownership = ownershipOf(st);
    const auto tooLarge = [&] {
        result.data.clear();
        result.data.shrink_to_fit();
        result.tooLarge = true;
        result.error = "read " + path + ": larger than " + std::to_string(maxBytes) + " bytes";
    };
    if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) {
        ::close(fd);
        tooLarge();
        return result;
    }
    // The size may change while reading (or be unknown, as in /proc): the loop keeps the bound.
    result.data.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = failure("read", path, errno);
            result.data.clear();
            break;
        }
        if (n == 0)
            break;
        if (static_cast<std::size_t>(n) > maxBytes - result.data.size()) {
            tooLarge();
            break;
        }
        result.data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return result;
}

std::optional<FileTime> ModificationTime(const std::string& path) {
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(FsPath(path), ec);
    if (ec)
        return std::nullopt;
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(written));
}

}  // namespace zorvelin::platform
