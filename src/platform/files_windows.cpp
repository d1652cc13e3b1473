#include <windows.h>
// windows.h names its own ReplaceFile as a macro (ReplaceFileW); ours must keep its name.
#undef ReplaceFile

#include <algorithm>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_time_windows.hpp"
#include "platform/files.hpp"
#include "platform/replace_retry.hpp"

namespace zorvelin::platform {

namespace {

std::wstring wide(const std::string& text) {
    if (text.empty())
        return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size > 0 ? size : 0, L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            size);
    }
    return out;
}

std::string failure(const std::string& operation, const std::string& path, DWORD code) {
    return operation + " " + path + ": error " + std::to_string(code);
}

std::optional<FileStamp> stampOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    const auto pair = [](DWORD high, DWORD low) {
        return (static_cast<std::uint64_t>(high) << 32) | low;
    };
    return FileStamp{info.dwVolumeSerialNumber, pair(info.nFileIndexHigh, info.nFileIndexLow),
                     pair(info.nFileSizeHigh, info.nFileSizeLow),
                     FromFileTime(info.ftLastWriteTime).time_since_epoch().count()};
}

bool isFolder(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Folders get the default access rules of their parent, which on a user's own profile
// already keep other users out.
std::string MakeDirs(const std::string& dir) {
    const std::wstring w = wide(dir);
    const DWORD attributes = GetFileAttributesW(w.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? std::string()
                                                       : failure("mkdir", dir, ERROR_DIRECTORY);
    }
    std::string trimmed = dir;
    while (trimmed.size() > 1 && (trimmed.back() == '\\' || trimmed.back() == '/')) {
        trimmed.pop_back();
    }
    const auto slash = trimmed.find_last_of("\\/");
    // Stop at a drive ("C:") or a share root.
    if (slash != std::string::npos && slash > 0 && trimmed[slash - 1] != ':' &&
        trimmed[slash - 1] != '\\' && trimmed[slash - 1] != '/') {
        if (auto err = MakeDirs(trimmed.substr(0, slash)); !err.empty())
            return err;
    }
    if (!CreateDirectoryW(wide(trimmed).c_str(), nullptr)) {
        const DWORD code = GetLastError();
        if (!isFolder(wide(trimmed)))
            return failure("mkdir", trimmed, code);
    }
    return {};
}

namespace {

constexpr DWORD kCopyBuffer = 256 * 1024;

std::string writeAll(HANDLE file, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(data.size() > 1u << 30 ? 1u << 30 : data.size());
        DWORD written = 0;
        if (!WriteFile(file, data.data(), chunk, &written, nullptr))
            return failure("write", path, GetLastError());
        data.remove_prefix(written);
    }
    return {};
}

// Copies `size` bytes at `offset` of `from` to the end of `to`; `ended` is set when `from`
// ends first.
std::string copyRange(HANDLE from, std::uint64_t offset, std::uint64_t size, HANDLE to,
                      const std::string& fromPath, const std::string& toPath, bool& ended) {
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::uint64_t>(size, kCopyBuffer)));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(from, at, nullptr, FILE_BEGIN))
        return failure("seek", fromPath, GetLastError());
    while (size > 0) {
        DWORD read = 0;
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(size, buffer.size()));
        if (!ReadFile(from, buffer.data(), want, &read, nullptr))
            return failure("read", fromPath, GetLastError());
        if (read == 0) {
            ended = true;
            return "read " + fromPath + ": the file ended early";
        }
        if (auto err = writeAll(to, {buffer.data(), read}, toPath); !err.empty())
            return err;
        size -= read;
    }
    return {};
}

// The stamp of the file at `path`, opened for its attributes only, shared every way, so a file
// open elsewhere is no obstacle and nothing is read.
std::optional<FileStamp> stampAt(const std::string& path) {
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    auto stamp = stampOf(file);
    CloseHandle(file);
    return stamp;
}

// Makes a new file at `tmpPath` that `write` fills, flushes it to disk and renames it over
// `path`; `written`, when given, gets the new file's stamp. The error text, empty on success.
template <typename Write>
std::string replaceWith(const std::string& path, const std::string& tmpPath, Write write,
                        std::optional<FileStamp>* written) {
    // The temporary file is always a new one: whatever stands under its name (a stale file, a
    // link planted there) is removed, the link itself and not what it names, and the file is
    // created only if nothing is there, so the data never goes through a link.
    const std::wstring tmp = wide(tmpPath);
    if (!DeleteFileW(tmp.c_str())) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND)
            return failure("remove", tmpPath, code);
    }
    HANDLE file = CreateFileW(tmp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return failure("open", tmpPath, GetLastError());
    std::string err = write(file);
    // The data must be on disk before the rename makes it the file.
    if (err.empty() && !FlushFileBuffers(file))
        err = failure("sync", tmpPath, GetLastError());
    CloseHandle(file);
    if (!err.empty()) {
        DeleteFileW(tmp.c_str());  // no partial file stays behind
        return err;
    }
    // Of the new file under its temporary name, closed (its time is final), before the
    // rename: the name it takes could be replaced by another hand right after.
    if (written != nullptr)
        *written = stampAt(tmpPath);
    // Another program holding the file open refuses the rename for a moment.
    for (int attempt = 1;; ++attempt) {
        if (MoveFileExW(tmp.c_str(), wide(path).c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return {};
        }
        const DWORD code = GetLastError();
        const auto wait = ReplaceRetryDelay(code, attempt);
        if (!wait) {
            DeleteFileW(tmp.c_str());
            return failure("rename " + tmpPath, path, code);
        }
        std::this_thread::sleep_for(*wait);
    }
}

}  // namespace

std::string ReplaceFile(const std::string& path, const std::string& tmpPath, std::string_view data,
                        std::optional<FileStamp>* written) {
    return replaceWith(
        path, tmpPath, [&](HANDLE file) { return writeAll(file, data, tmpPath); }, written);
}

ReplaceOutcome ReplaceFileFromParts(const std::string& path, const std::string& tmpPath,
                                    const std::vector<FilePart>& parts, const FileStamp& replaced,
                                    std::optional<FileStamp>* written) {
    ReplaceOutcome outcome;
    // Shared every way, so the rename over it is not refused while it is open; it is closed
    // before the rename all the same.
    HANDLE from = CreateFileW(wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (from == INVALID_HANDLE_VALUE) {
        outcome.replacedChanged = true;
        return outcome;
    }
    if (stampOf(from) != replaced) {
        CloseHandle(from);
        outcome.replacedChanged = true;
        return outcome;
    }
    bool ended = false;
    outcome.error = replaceWith(
        path, tmpPath,
        [&](HANDLE to) {
            std::string err;
            for (const FilePart& part : parts) {
                err = part.fromReplaced
                          ? copyRange(from, part.offset, part.size, to, path, tmpPath, ended)
                          : writeAll(to, part.bytes, tmpPath);
                if (!err.empty())
                    break;
            }
            CloseHandle(from);
            from = INVALID_HANDLE_VALUE;
            return err;
        },
        written);
    if (from != INVALID_HANDLE_VALUE)
        CloseHandle(from);
    outcome.replacedChanged = ended;
    return outcome;
}

// Not checked on Windows: the state file's folder lives in the user's profile (AppData),
// which Windows gives an access list of the user, SYSTEM and the administrators, and which
// new folders and files inherit; another standard account can neither write there nor plant
// a file. The owner is no sign either way: files that the rider's own programs write while
// elevated belong to the Administrators group, so an owner check would refuse the rider's own
// file.
std::optional<Ownership> OwnershipOf(const std::string& path, bool followLink) {
    (void)followLink;
    if (GetFileAttributesW(wide(path).c_str()) == INVALID_FILE_ATTRIBUTES)
        return std::nullopt;
    return Ownership{};
}

FileContents ReadWholeFile(const std::string& path, std::size_t maxBytes) {
    FileContents result;
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        result.error = failure("open", path, GetLastError());
        return result;
    }
    result.ownership = Ownership{};  // see OwnershipOf
    const auto tooLarge = [&] {
        result.data.clear();
        result.data.shrink_to_fit();
        result.tooLarge = true;
        result.error = "read " + path + ": larger than " + std::to_string(maxBytes) + " bytes";
    };
    LARGE_INTEGER size;
    const bool sized = GetFileSizeEx(file, &size);
    if (sized && static_cast<std::uint64_t>(size.QuadPart) > maxBytes) {
        CloseHandle(file);
        tooLarge();
        return result;
    }
    if (sized)
        result.data.reserve(static_cast<std::size_t>(size.QuadPart));
    std::vector<char> buffer(65536);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr)) {
            result.error = failure("read", path, GetLastError());
            result.data.clear();
            break;
        }
        if (read == 0)
            break;
        if (read > maxBytes - result.data.size()) {
            tooLarge();
            break;
        }
        result.data.append(buffer.data(), read);
    }
    CloseHandle(file);
    return result;
}

std::optional<FileTime> ModificationTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return FromFileTime(data.ftLastWriteTime);
}

}  // namespace zorvelin::platform
