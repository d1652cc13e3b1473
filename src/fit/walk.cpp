#include "fit/walk.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "fit/paths.hpp"
#include "platform/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace zorvelin::fit {

namespace {

void sortByName(std::vector<folderEntry>& entries) {
    std::sort(entries.begin(), entries.end(),
              [](const folderEntry& a, const folderEntry& b) { return a.name < b.name; });
}

#ifdef _WIN32
// The reparse tag of `path`, from its folder entry (the file itself is not opened, so a
// cloud placeholder is not fetched); 0 when it cannot be read.
std::uint32_t reparseTag(const std::filesystem::path& path) {
    WIN32_FIND_DATAW data;
    HANDLE found = FindFirstFileW(path.c_str(), &data);
    if (found == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(found);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? data.dwReserved0 : 0;
}

bool isPlainFolder(const std::filesystem::directory_entry& entry) {
    // The entry's type as the folder listing gave it: no look at the file itself, unless the
    // file system did not say.
    std::error_code ec;
    if (entry.is_symlink(ec) || ec || !entry.is_directory(ec) || ec)
        return false;
    DWORD attributes = GetFileAttributesW(entry.path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return !reparseTagIsLink(reparseTag(entry.path()));
    return true;
}
#endif

}  // namespace

bool reparseTagIsLink(std::uint32_t tag) {
    return tag == 0 || tag == kReparseTagMountPoint || tag == kReparseTagSymlink;
}

#ifdef _WIN32
std::vector<folderEntry> listFolder(const std::string& folder) {
    std::vector<folderEntry> entries;
    std::error_code ec;
    std::filesystem::directory_iterator it(
        platform::FsPath(folder), std::filesystem::directory_options::skip_permission_denied, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        // A name without a UTF-8 form cannot be given to the rest of the program.
        if (auto name = platform::PathText(it->path().filename())) {
            std::error_code typeError;
            const bool regular = it->is_regular_file(typeError) && !typeError;
            entries.push_back({std::move(*name), isPlainFolder(*it), regular});
        }
    }
    sortByName(entries);
    return entries;
}
#else
std::vector<folderEntry> listFolder(const std::string& folder) {
    std::vector<folderEntry> entries;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr)
        return entries;
    const int at = dirfd(listing);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): safe on a stream no other thread reads
    while (const dirent* entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // The type as the listing gives it; a file's status only where the listing cannot
        // say (a link is followed to see whether it leads to a regular file).
        unsigned char type = entry->d_type;
        struct stat status;
        // One that cannot be looked at is listed as neither folder nor regular file, as
        // std::filesystem lists it, so a ride's name there is said to be skipped.
        if (type == DT_UNKNOWN && fstatat(at, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0) {
            type = S_ISLNK(status.st_mode)   ? DT_LNK
                   : S_ISDIR(status.st_mode) ? DT_DIR
                   : S_ISREG(status.st_mode) ? DT_REG
                                             : DT_UNKNOWN;
        }
        bool regular = type == DT_REG;
        if (type == DT_LNK)
            regular = fstatat(at, entry->d_name, &status, 0) == 0 && S_ISREG(status.st_mode);
        entries.push_back({std::string(name), type == DT_DIR, regular});
    }
    closedir(listing);
    sortByName(entries);
    return entries;
}
#endif

}  // namespace zorvelin::fit
