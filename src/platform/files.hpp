#pragma once
// Durable file replacement for files that must never be seen half-written (the state file,
// the sealing key), bounded reading, and who owns a file that holds a secret.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvelin::platform {

// Creates `dir` and every missing parent with owner-only permissions (0700 where the file
// system has permission bits); existing folders are left as they are. Returns the error
// text, empty on success.
std::string MakeDirs(const std::string& dir);

// Writes `data` to `tmpPath` (created or truncated, owner read and write only), flushes it
// to disk, renames it over `path`, and (where the system allows) flushes the folder so the
// rename itself survives a power cut. On failure the file at `path` is untouched; a stale
// `tmpPath` may stay behind. Returns the error text, empty on success. On success `written`,
// when given, is the new file's stamp, taken from the file itself before the rename, or
// nothing when it could not be taken.
struct FileStamp;
std::string ReplaceFile(const std::string& path, const std::string& tmpPath, std::string_view data,
                        std::optional<FileStamp>* written = nullptr);

// What a new file is made of, in order: bytes in memory, or a range of the file it replaces.
struct FilePart {
    std::string_view bytes;  // written when `fromReplaced` is false
    bool fromReplaced = false;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};
struct ReplaceOutcome {
    std::string error;  // empty on success
    // The file at `path` was not the one `replaced` describes, or ended before a range did:
    // nothing was written.
    bool replacedChanged = false;
};
// ReplaceFile, the new file assembled from `parts`. The ranges are copied from the file at
// `path`, opened before anything is written and used only when it is the one `replaced`
// describes, through a small buffer: the file is never held whole in memory.
ReplaceOutcome ReplaceFileFromParts(const std::string& path, const std::string& tmpPath,
                                    const std::vector<FilePart>& parts, const FileStamp& replaced,
                                    std::optional<FileStamp>* written = nullptr);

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

// What tells one version of a file from another without reading it: which file it is on its
// volume (device and file number), its size and when it last changed. A file replaced by
// another, or written since, has another stamp.
struct FileStamp {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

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
