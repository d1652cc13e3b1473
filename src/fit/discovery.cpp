/*
 * Settles which data folder to use and lists the users found in it. A stored folder wins while it
 * exists, then the usual places are tried in the order dataFolderParents gives. Users come from
 * two sources, the logs and the folders on disk, merged by ID. Nothing is cached, so each call
 * looks at the disk as it is now, and a folder that cannot be found gives an empty result rather
 * than an error.
 */
#include "fit/discovery.hpp"

#include <algorithm>
#include <cctype>

#include "fit/log_users.hpp"
#include "fit/paths.hpp"
#include "fit/walk.hpp"
#include "platform/folders.hpp"

namespace zorvelin::fit {

namespace {

constexpr std::string_view kDataFolder = "TPVirtual";
constexpr std::string_view kDocuments = "Documents";
constexpr std::string_view kFitFiles = "FITFiles";

// A failed look-up becomes empty text, which callers test before they build a path on it.
std::string homeFolder() {
    auto home = platform::HomeDir();
    return home.ok() ? home.value : std::string();
}

// Whether two cleaned path texts name the same folder: Windows compares names without
// regard to letter case.
bool samePath(const std::string& a, const std::string& b) {
#ifdef _WIN32
    // The form of std::equal with both ends given also returns false for texts of different
    // length, without reading past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
#else
    return a == b;
#endif
}

// The folders that may hold the data folder, most likely first. On Windows the documents
// folder may live elsewhere than under the home folder (moved by the rider, or into OneDrive),
// and TrainingPeaks Virtual writes into the documents folder where it is; that place comes
// first when it differs from the home folder's Documents.
std::vector<std::string> dataFolderParents(const std::string& home) {
    std::vector<std::string> parents;
    const std::string homeDocuments = joinPath({home, kDocuments});
    if (auto documents = platform::DocumentsDir(); documents.ok()) {
        std::string known = cleanPath(documents.value);
        // Without this test the same folder would be listed twice: for home /home/a, documents at
        // /home/a/Documents leave two parents, documents at /data/docs make three.
        if (!samePath(known, homeDocuments))
            parents.push_back(std::move(known));
    }
    parents.push_back(homeDocuments);
    parents.push_back(joinPath({home}));
    return parents;
}

}  // namespace

std::string DefaultTPVirtualDir() {
    const std::string home = homeFolder();
    if (home.empty())
        return {};
    // The first folder that exists wins, whatever it contains; later parents are then not looked
    // at.
    for (const auto& parent : dataFolderParents(home)) {
        std::string candidate = joinPath({parent, kDataFolder});
        if (isFolder(candidate))
            return candidate;
    }
    return {};
}

DataFolder DataFolderInEffect(const std::string& stored) {
    // A stored folder that is gone is passed over, not forgotten: it is used again as soon as it
    // is back.
    if (!stored.empty() && isFolder(stored))
        return {stored, DataFolder::From::Stored};
    if (std::string usual = DefaultTPVirtualDir(); !usual.empty())
        return {std::move(usual), DataFolder::From::Usual};
    return {};
}

// Looks at no disk itself: `stored` must be the text that DataFolderInEffect was given, because
// any source other than Stored is taken to mean that this text was empty or named no folder.
std::string DataFolderReason(const DataFolder& folder, const std::string& stored) {
    const std::string storedGone =
        stored.empty() ? "no folder is stored" : "the stored folder " + stored + " does not exist";
    switch (folder.from) {
        case DataFolder::From::Stored:
            return "the stored folder";
        case DataFolder::From::Usual:
            return "the usual folder; " + storedGone;
        case DataFolder::From::None:
            break;
    }
    return "no data folder found: " + storedGone + ", and there is no " + std::string(kDataFolder) +
           " folder in the usual places";
}

std::vector<std::string> DefaultDirectoriesForBase(const std::string& base,
                                                   const std::string& userID) {
    if (base.empty() || userID.empty())
        return {};
    return {joinPath({base, userID, kFitFiles})};
}

std::vector<std::string> DefaultDirectories(const std::string& userID) {
    if (userID.empty())
        return {};
    const std::string home = homeFolder();
    if (home.empty())
        return {};
    std::vector<std::string> dirs;
    // Unlike DefaultTPVirtualDir, this checks nothing on disk: every parent gives a path,
    // likeliest first, so callers must expect folders that do not exist.
    for (const auto& parent : dataFolderParents(home))
        dirs.push_back(joinPath({parent, kDataFolder, userID, kFitFiles}));
    return dirs;
}

std::vector<User> discoverDirectoryUsers(const std::string& dataDir,
                                         std::vector<IgnoredUser>* ignored) {
    std::vector<User> users;
    for (const auto& entry : listFolder(dataDir)) {
        // Tested before the ID, so an unrelated folder is skipped silently and only one that holds
        // FIT files is reported as ignored.
        if (!entry.plainFolder || !isFolder(joinPath({dataDir, entry.name, kFitFiles})))
            continue;
        if (const auto fault = userIDFault(entry.name); !fault.empty()) {
            if (ignored != nullptr)
                ignored->push_back({entry.name, "user folder: " + std::string(fault)});
            continue;
        }
        // A folder tells only the ID, so the name stays empty.
        users.push_back({entry.name, ""});
    }
    // listFolder already gives name order; sorting again keeps the rule visible here.
    std::sort(users.begin(), users.end(), [](const User& a, const User& b) { return a.ID < b.ID; });
    return users;
}

UserDiscovery DiscoverUsersWithIgnored(const std::string& dataDir) {
    UserDiscovery found;
    if (dataDir.empty())
        return found;
    userList users;
    // The logs go first because they can supply a name. If they list ID 42 and a folder 42 exists
    // too, the folder is skipped below and the entry from the logs stays.
    for (const auto& user : DiscoverLogUsers(dataDir, &found.ignored))
        users.add(user.ID, user.Name);
    for (const auto& user : discoverDirectoryUsers(dataDir, &found.ignored)) {
        if (!user.ID.empty() && !users.contains(user.ID))
            users.add(user.ID, "");
    }
    found.users = users.take();
    return found;
}

std::vector<User> DiscoverUsersIn(const std::string& dataDir) {
    return DiscoverUsersWithIgnored(dataDir).users;
}

// Searches the usual places only, without regard to a stored folder; when there is none, the empty
// path gives an empty list.
std::vector<User> DiscoverUsers() {
    return DiscoverUsersIn(DefaultTPVirtualDir());
}

}  // namespace zorvelin::fit
