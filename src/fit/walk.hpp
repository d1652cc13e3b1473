#pragma once
// Listing one folder for the scan and the user discovery.
#include <cstdint>
#include <string>
#include <vector>

namespace zorvelin::fit {

// Windows reparse tags that make a folder a link to somewhere else.
inline constexpr std::uint32_t kReparseTagMountPoint = 0xA0000003;  // a junction
inline constexpr std::uint32_t kReparseTagSymlink = 0xA000000C;

// Whether a folder carrying a reparse point with `tag` is a link, which walks do not enter.
// Only symbolic links and mount points are: a folder that OneDrive (or another cloud or
// storage service) keeps carries a tag of its own and is a plain folder. A tag that cannot
// be read (0; Wine reports Unix symbolic links so) counts as a link.
bool reparseTagIsLink(std::uint32_t tag);

struct folderEntry {
    std::string name;
    // A real folder: not a link or junction to one, so walks never leave the tree.
    bool plainFolder = false;
    // A regular file, or a link to one: the only kind of file the program reads. Named pipes,
    // devices and sockets are never opened (a pipe would wait for ever, /dev/zero never ends).
    bool regularFile = false;
};

// The entries of `folder`, sorted by name byte-wise; what cannot be listed is left out.
std::vector<folderEntry> listFolder(const std::string& folder);

}  // namespace zorvelin::fit
