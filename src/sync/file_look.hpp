#pragma once
// One look at a ride's file while it may still be written: what the engine compares between
// passes to tell when the file has settled (settle.hpp).
#include <cstdint>
#include <optional>
#include <string>

#include "platform/files.hpp"
#include "sync/settle.hpp"

namespace zorvelin::sync {

struct FileLook {
    std::uint64_t size = 0;
    platform::FileTime modified{};
    HeaderVerdict header = HeaderVerdict::Incomplete;

    // The same size and modification time: nothing was written in between.
    bool sameAs(const FileLook& o) const { return size == o.size && modified == o.modified; }
};

// Size, modification time and the header's verdict of a regular file (a link to one counts).
// Nothing for anything else (a folder, a pipe, a device) or a file that cannot be read: such
// an entry is never taken up as a ride. Never waits on what the name stands for, even when it
// changes kind meanwhile.
std::optional<FileLook> LookAtFile(const std::string& path);

}  // namespace zorvelin::sync
