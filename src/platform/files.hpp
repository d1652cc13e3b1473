#pragma once
// Durable file replacement for files that must never be seen half-written (the state file,
// the sealing key), bounded reading, and who owns a file that holds a secret.
#include <chrono>
#include <cstddef>
#include <cstdint>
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

// Who owns a file or folder and whether accounts other than its owner may change it: what
// tells whether a file can have been put there or changed by someone else.
struct Ownership {
    enum class Owner { user, administrator, other };
    // The running user, the administrator (root, who can change anything anyway), or another
    // account.
    Owner owner = Owner::user;
    // The owner as the system names it ("bob", else "uid 1001"), for messages.
    std::string ownerName;
    // The group or everyone may write it (on a link, meaningless: links carry no rights).
    bool othersMayWrite = false;
    // The permission bits (0755), for messages; 0 where there are none.
    std::uint32_t mode = 0;
};

// Of what stands at `path`; with `followLink` false a link is looked at itself. Nothing when
// nothing is there or it cannot be looked at. On Windows always the user's own and nobody
// else's: see files_windows.cpp for why that is not checked there.
std::optional<Ownership> OwnershipOf(const std::string& path, bool followLink);

// The file, read whole when it holds at most `maxBytes`; `error` is set when it cannot be
// read (missing, a folder, no access, not a regular file) or is larger (then `tooLarge` is
// set too). A larger file is never read whole: its size is looked at before reading, and the
// reading stops at the bound, so no more than `maxBytes` are ever held.
struct FileContents {
    std::string data;
    std::string error;
    bool tooLarge = false;
    // Of the file that was opened, when one was (links followed): the very file read, so
    // nothing can be swapped in between a look and the read.
    std::optional<Ownership> ownership;
};
FileContents ReadWholeFile(const std::string& path, std::size_t maxBytes);

// When the file was last modified, as precisely as the file system keeps it (on Windows to
// 100 ns, which the standard library there cuts to whole seconds); nothing when it cannot be
// read.
using FileTime = std::chrono::sys_time<std::chrono::nanoseconds>;
std::optional<FileTime> ModificationTime(const std::string& path);

}  // namespace zorvelin::platform
