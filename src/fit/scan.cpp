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
    const std::string_view ext = extension(path);
    constexpr std::string_view kFit = ".fit";
    if (ext.size() != kFit.size())
        return false;
    for (std::size_t i = 0; i < ext.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(ext[i])) != kFit[i])
            return false;
    }
    return true;
}

constexpr const char* kNoName = "no name before the extension";

// Why a file with a ride's name is not read.
std::string skipReason(const std::string& path) {
    return "not a regular file (" + platform::FileKindText(path) + ")";
}

// `folder`'s entry `name` as joinPath gives it, the folder cleaned once rather than the whole
// path for every entry (a listed name is never "." or ".." and holds no separator).
std::string entryPath(const std::string& cleanFolder, const std::string& name) {
    // "." and a drive's working folder ("C:."): as joinPath has it.
    if (cleanFolder.empty() || cleanFolder.back() == '.')
        return joinPath({cleanFolder, name});
    if (isSeparator(cleanFolder.back()))
        return cleanFolder + name;  // the root
    std::string path;
    path.reserve(cleanFolder.size() + 1 + name.size());
    path += cleanFolder;
    path += kSeparator;
    path += name;
    return path;
}

void walk(const std::string& folder, ScanResult& result) {
    const std::string clean = cleanPath(folder);
    for (const auto& entry : listFolder(folder)) {
        if (entry.plainFolder) {
            walk(entryPath(clean, entry.name), result);
        } else if (isFitName(entry.name)) {
            std::string path = entryPath(clean, entry.name);
            if (!entry.regularFile) {
                result.skipped.push_back({path, skipReason(path)});
            } else if (extension(entry.name).size() == entry.name.size()) {
                // A listed name holds no folder, so its ID is empty only when nothing
                // comes before the extension.
                result.skipped.push_back({std::move(path), kNoName});
            } else {
                result.files.push_back(std::move(path));
            }
        }
    }
}

// The name of `path` without its folders and its last extension.
std::string_view bareName(std::string_view p) {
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
    return p;
}

// A name that is not UTF-8, each stray byte written \xHH and each backslash \\, so that the
// text of one such name never equals another's.
std::string escapedName(std::string_view name) {
    constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(name.size() + 8);
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t n = state::ValidUTF8Length(name, i);
        if (n == 0) {
            const auto byte = static_cast<unsigned char>(name[i]);
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            ++i;
        } else if (name[i] == '\\') {
            out += "\\\\";
            ++i;
        } else {
            out.append(name.substr(i, n));
            i += n;
        }
    }
    return out;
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
            if (!std::filesystem::is_regular_file(fsDir, ec)) {
                result.skipped.push_back({dir, skipReason(dir)});
            } else if (ExternalID(dir).empty()) {
                result.skipped.push_back({dir, kNoName});
            } else {
                result.files.push_back(dir);
            }
        }
        return result;
    }
    walk(dir, result);
    // Each folder is listed in name order, so the walk's order is byte order but where a
    // folder's name is a prefix of a sibling's ("a/x" after "a.b"): sort only then.
    if (!std::is_sorted(result.files.begin(), result.files.end()))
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
    const std::string_view name = bareName(path);
    // A UTF-8 name is its own ID, as it always was.
    if (state::ValidUTF8(name) == name)
        return std::string(name);
    return escapedName(name);
}

std::string ReplacedExternalID(const std::string& path) {
    return state::ValidUTF8(bareName(path));
}

}  // namespace zorvelin::fit
