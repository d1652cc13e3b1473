#pragma once
// Durable file replacement for files that must never be seen half-written (the state file,
// the sealing key).
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace zorvelin::platform {

// Creates `dir` and every missing parent with owner-only permissions (0700 where the file
// system has permission bits); existing folders are left as they are. Returns the error
// text, empty on success.
std::string MakeDirs(const std::string& dir);

// Writes `data` to `tmpPath` (created or truncated, owner read and write only), flushes it
// to disk, renames it over `path`, and (where the system allows) flushes the folder so the
// rename itself survives a power cut. On failure the file at `path` is untouched; a stale
// `tmpPath` may stay behind. Returns the error text, empty on success.
std::string ReplaceFile(const std::string& path, const std::string& tmpPath, std::string_view data);

// The whole file; `error` is set when it cannot be read (missing, a folder, no access).
struct FileContents {
    std::string data;
    std::string error;
};
FileContents ReadWholeFile(const std::string& path);

// When the file was last modified, as precisely as the file system keeps it (on Windows to
// 100 ns, which the standard library there cuts to whole seconds); nothing when it cannot be
// read.
using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;
std::optional<FileTime> ModificationTime(const std::string& path);

}  // namespace zorvelin::platform
