#include "platform/paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <io.h>

#include "platform/file_time_windows.hpp"
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "platform/errno_text.hpp"

namespace zorvelin::platform {

namespace {

// "open /a/b: no such file or directory", as the program writes file errors.
std::string systemError(const char* op, const std::string& path, int err) {
    std::string text = ErrnoText(err);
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

// Why `path`, once opened, was not read: what it is, as far as a look at the name now tells.
std::string notRegular(const std::string& path) {
    const std::string kind = FileKindText(path);
    if (kind == "a folder")
        return systemError("read", path, EISDIR);  // as reading it says
    // The name may stand for something else again by now.
    if (kind == "not a regular file" || kind == "a regular file" || kind == "nothing")
        return "open " + path + ": not a regular file";
    return "open " + path + ": not a regular file (" + kind + ")";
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

std::string FileBeside(const std::string& path, const std::string& name) {
    const auto slash = path.find_last_of("/\\");
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + name;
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

#ifdef _WIN32
OpenedFile OpenRegularFile(const std::string& path) {
    OpenedFile opened;
    const std::filesystem::path native = FsPath(path);
    if (native.empty()) {
        opened.error = systemError("open", path, ENOENT);
        return opened;
    }
    // Opening never waits here: a device name (CON, COM1) opens at once and a pipe's client
    // end fails at once when no instance is free. Only a read could wait, and only a file on
    // a disk is read.
    FilePtr file(_wfopen(native.c_str(), L"rb"));
    if (!file) {
        opened.error = systemError("open", path, errno);
        return opened;
    }
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.get())));
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        opened.error = notRegular(path);
        return opened;
    }
    opened.size = (static_cast<std::uintmax_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    opened.modified = FromFileTime(info.ftLastWriteTime);
    opened.file = std::move(file);
    return opened;
}
#else
OpenedFile OpenRegularFile(const std::string& path) {
    OpenedFile opened;
    // Without waiting: a named pipe opened for reading would block until a writer came (and a
    // file under a lease until the lease was broken). Not as the controlling terminal either,
    // should the name have become one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        opened.error = systemError("open", path, errno);
        return opened;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        opened.error = notRegular(path);
        return opened;
    }
    // Reads of the regular file then wait for the disk as usual.
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* file = nullptr;
    if (flags != -1 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        file = ::fdopen(fd, "rb");
    if (file == nullptr) {
        opened.error = systemError("open", path, errno);
        ::close(fd);
        return opened;
    }
    opened.file.reset(file);
    opened.size = static_cast<std::uintmax_t>(st.st_size);
    opened.modified = FileTime(std::chrono::seconds(st.st_mtim.tv_sec) +
                               std::chrono::nanoseconds(st.st_mtim.tv_nsec));
    return opened;
}
#endif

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
        chunk = std::size_t{64} * 1024;
    }
    if (bytes.size() > limit)
        return tooLarge();
    return R::success(std::move(bytes));
}

}  // namespace zorvelin::platform
