#include "platform/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace zorvelin::platform {

namespace {

// "open /a/b: no such file or directory", as the program writes file errors.
std::string systemError(const char* op, const std::string& path, int err) {
    std::string text = std::strerror(err);
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z')
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return std::string(op) + " " + path + ": " + text;
}

std::string kindOfStatus(std::filesystem::file_type type) {
    using std::filesystem::file_type;
    switch (type) {
        case file_type::regular:
            return "a regular file";
        case file_type::directory:
            return "a folder";
        case file_type::fifo:
            return "a named pipe";
        case file_type::block:
        case file_type::character:
            return "a device";
        case file_type::socket:
            return "a socket";
        case file_type::not_found:
            return "nothing";
        default:
            return "not a regular file";
    }
}

}  // namespace

// On Windows both directions convert between UTF-8 and UTF-16 and throw on text the other
// side cannot express; elsewhere they only copy bytes.
std::filesystem::path FsPath(const std::string& utf8) {
    try {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (const std::system_error&) {
        return {};
    }
}

std::optional<std::string> PathText(const std::filesystem::path& path) {
    try {
        std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::FILE* OpenForReading(const std::string& path) {
#ifdef _WIN32
    std::filesystem::path native = FsPath(path);
    if (native.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(native.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

std::string FileKindText(const std::string& path) {
    std::error_code ec;
    const auto fsPath = FsPath(path);
    const auto linked = std::filesystem::symlink_status(fsPath, ec);
    const auto target = std::filesystem::status(fsPath, ec);
    if (std::filesystem::is_symlink(linked) &&
        target.type() == std::filesystem::file_type::not_found)
        return "a broken link";
    return kindOfStatus(target.type());
}

OpenedFile OpenRegularFile(const std::string& path) {
    OpenedFile opened;
    std::FILE* file = nullptr;
#ifdef _WIN32
    std::filesystem::path native = FsPath(path);
    if (native.empty()) {
        opened.error = systemError("open", path, ENOENT);
        return opened;
    }
    file = _wfopen(native.c_str(), L"rb");
    if (file == nullptr) {
        opened.error = systemError("open", path, errno);
        return opened;
    }
    struct _stat64 st {};
    const bool regular = _fstat64(_fileno(file), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    // Without waiting: a named pipe opened for reading would block until a writer came.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        opened.error = systemError("open", path, errno);
        return opened;
    }
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        file = ::fdopen(fd, "rb");
    }
    if (file == nullptr) {
        const int err = errno;
        ::close(fd);
        if (regular) {
            opened.error = systemError("open", path, err);
            return opened;
        }
    }
#endif
    if (!regular) {
        if (file != nullptr)
            std::fclose(file);
        const std::string kind = FileKindText(path);
        if (kind == "a folder") {
            opened.error = systemError("read", path, EISDIR);  // as reading it says
        } else if (kind == "not a regular file" || kind == "a regular file") {
            opened.error = "open " + path + ": not a regular file";
        } else {
            opened.error = "open " + path + ": not a regular file (" + kind + ")";
        }
        return opened;
    }
    opened.file.reset(file);
    opened.size = static_cast<std::uintmax_t>(st.st_size);
    return opened;
}

Result<std::string> ReadRegularFile(const std::string& path, std::uintmax_t limit) {
    using R = Result<std::string>;
    OpenedFile opened = OpenRegularFile(path);
    if (!opened.file)
        return R::failure(std::move(opened.error));
    const auto tooLarge = [&] {
        return R::failure("read " + path + ": larger than " + std::to_string(limit >> 20) + " MiB");
    };
    if (opened.size > limit)
        return tooLarge();
    // Sized from the file when it was opened; the loop still reads to the end (a file that
    // grows meanwhile is read whole), but never past the limit.
    std::string bytes;
    std::size_t chunk = static_cast<std::size_t>(opened.size) + 1;
    for (;;) {
        const std::size_t have = bytes.size();
        if (have > limit)
            return tooLarge();
        chunk = static_cast<std::size_t>(std::min<std::uintmax_t>(chunk, limit + 1 - have));
        bytes.resize(have + chunk);
        errno = 0;
        const std::size_t n = std::fread(bytes.data() + have, 1, chunk, opened.file.get());
        bytes.resize(have + n);
        if (n < chunk) {
            if (std::ferror(opened.file.get()))
                return R::failure(systemError("read", path, errno ? errno : EIO));
            break;
        }
        chunk = 64 * 1024;
    }
    if (bytes.size() > limit)
        return tooLarge();
    return R::success(std::move(bytes));
}

}  // namespace zorvelin::platform
