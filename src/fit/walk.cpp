#include "fit/walk.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "fit/paths.hpp"
#include "platform/paths.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zorvelin::fit {

namespace {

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
#endif

bool isPlainFolder(const std::filesystem::directory_entry& entry) {
    // The entry's type as the folder listing gave it: no look at the file itself, unless the
    // file system did not say.
    std::error_code ec;
    if (entry.is_symlink(ec) || ec || !entry.is_directory(ec) || ec)
        return false;
#ifdef _WIN32
    DWORD attributes = GetFileAttributesW(entry.path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return !reparseTagIsLink(reparseTag(entry.path()));
#endif
    return true;
}

}  // namespace

bool reparseTagIsLink(std::uint32_t tag) {
    return tag == 0 || tag == kReparseTagMountPoint || tag == kReparseTagSymlink;
}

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
    std::sort(entries.begin(), entries.end(),
              [](const folderEntry& a, const folderEntry& b) { return a.name < b.name; });
    return entries;
}

}  // namespace zorvelin::fit
