#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fit/fit.hpp"
#include "fit/paths.hpp"
#include "fit/walk.hpp"
#include "platform/paths.hpp"

namespace zorvelin::fit {

namespace {

bool isFitName(std::string_view path) {
    std::string_view ext = extension(path);
    if (ext.size() != 4)
        return false;
    std::string lower(ext);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == ".fit";
}

void walk(const std::string& folder, std::vector<std::string>& found) {
    for (const auto& entry : listFolder(folder)) {
        const std::string path = joinPath({folder, entry.name});
        if (entry.plainFolder) {
            walk(path, found);
        } else if (isFitName(path)) {
            found.push_back(path);
        }
    }
}

}  // namespace

std::vector<std::string> Scan(const std::string& dir) {
    std::vector<std::string> found;
    if (dir.empty())
        return found;
    std::error_code ec;
    const auto fsDir = platform::FsPath(dir);
    // The root is followed when it is a link, so a FITFiles folder kept elsewhere still
    // works; links below it are not entered.
    if (!std::filesystem::is_directory(fsDir, ec)) {
        if (std::filesystem::exists(std::filesystem::symlink_status(fsDir, ec)) && isFitName(dir)) {
            found.push_back(dir);
        }
        return found;
    }
    walk(dir, found);
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

std::string ExternalID(const std::string& path) {
    std::string_view p(path);
    while (!p.empty() && isSeparator(p.back()))
        p.remove_suffix(1);
    p.remove_prefix(std::min(volumeNameLength(p), p.size()));
    for (std::size_t i = p.size(); i > 0; --i) {
        if (isSeparator(p[i - 1])) {
            p.remove_prefix(i);
            break;
        }
    }
    p.remove_suffix(extension(p).size());
    return std::string(p);
}

}  // namespace zorvelin::fit
