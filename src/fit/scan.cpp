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
#include "state/json_reader.hpp"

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

// Why a file with a ride's name is not read.
std::string skipReason(const std::string& path) {
    return "not a regular file (" + platform::FileKindText(path) + ")";
}

void walk(const std::string& folder, ScanResult& result) {
    for (const auto& entry : listFolder(folder)) {
        const std::string path = joinPath({folder, entry.name});
        if (entry.plainFolder) {
            walk(path, result);
        } else if (isFitName(path)) {
            if (entry.regularFile) {
                result.files.push_back(path);
            } else {
                result.skipped.push_back({path, skipReason(path)});
            }
        }
    }
}

}  // namespace

ScanResult ScanWithSkipped(const std::string& dir) {
    ScanResult result;
    if (dir.empty())
        return result;
    std::error_code ec;
    const auto fsDir = platform::FsPath(dir);
    // The root is followed when it is a link, so a FITFiles folder kept elsewhere still
    // works; links below it are not entered.
    if (!std::filesystem::is_directory(fsDir, ec)) {
        if (std::filesystem::exists(std::filesystem::symlink_status(fsDir, ec)) && isFitName(dir)) {
            if (std::filesystem::is_regular_file(fsDir, ec)) {
                result.files.push_back(dir);
            } else {
                result.skipped.push_back({dir, skipReason(dir)});
            }
        }
        return result;
    }
    walk(dir, result);
    std::sort(result.files.begin(), result.files.end());
    result.files.erase(std::unique(result.files.begin(), result.files.end()), result.files.end());
    std::sort(result.skipped.begin(), result.skipped.end(),
              [](const SkippedFile& a, const SkippedFile& b) { return a.path < b.path; });
    return result;
}

std::vector<std::string> Scan(const std::string& dir) {
    return ScanWithSkipped(dir).files;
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
    // In the form the state file keeps, so that a ride whose name is not UTF-8 is known again
    // after a save and a load instead of being found anew at every start.
    return state::ValidUTF8(p);
}

}  // namespace zorvelin::fit
