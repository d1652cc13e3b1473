#pragma once
// Paths are UTF-8 text everywhere in the program. These convert at the file-system boundary:
// on Windows a std::filesystem::path built from a plain std::string reads it in the ANSI code
// page, so a folder such as C:\Users\Jürgen would name another file or none.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "platform/result.hpp"

namespace zorvelin::platform {

// The file-system path for UTF-8 path text. Never throws: text that is not valid UTF-8 (a
// user ID read from a log, say) has no Windows name and gives the empty path, which names no
// file. Elsewhere the bytes are kept as they are.
std::filesystem::path FsPath(const std::string& utf8);

// The UTF-8 text of a file-system path; nothing for a Windows name with an unpaired
// surrogate, which has no UTF-8 form. Never throws.
std::optional<std::string> PathText(const std::filesystem::path& path);

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A file opened for binary reading, or why it was not. Size and modification time are those
// of the file that was opened, whatever the name has come to stand for since.
struct OpenedFile {
    FilePtr file;             // null when not opened
    std::uintmax_t size = 0;  // its size when it was opened
    FileTime modified{};      // its modification time when it was opened
    std::string error;        // "open PATH: no such file or directory"
};

// Opens `path` for binary reading when it is a regular file; a link to one counts. Anything
// else is refused with "open PATH: not a regular file (a named pipe)" and the like, without
// waiting on it: opening a named pipe would wait for a writer for ever, and a device such as
// /dev/zero never ends. The kind is judged on what was opened, not on an earlier look at the
// name, so a file that turns into a pipe meanwhile cannot make the open wait either. Every
// file the program reads from the rider's folders is opened here.
OpenedFile OpenRegularFile(const std::string& path);

// The whole of the regular file `path` (see OpenRegularFile), or an error: the system's text,
// or "read PATH: larger than N MiB" for a file holding more than `limit` bytes, which no file
// the program reads ever reaches.
Result<std::string> ReadRegularFile(const std::string& path, std::uintmax_t limit);

// The path of the file `name` in the folder that holds `path` (the files the program keeps
// beside its state file).
std::string FileBeside(const std::string& path, const std::string& name);

// What kind of thing `path` names, links followed, for messages: "a regular file", "a
// folder", "a named pipe", "a device", "a socket", "a broken link", "nothing" (no such file).
std::string FileKindText(const std::string& path);

}  // namespace zorvelin::platform
