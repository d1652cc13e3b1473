#include "fit/discovery.hpp"

#include <algorithm>

#include "fit/log_users.hpp"
#include "fit/paths.hpp"
#include "fit/walk.hpp"
#include "platform/folders.hpp"

namespace zorvelin::fit {

namespace {

constexpr std::string_view kDataFolder = "TPVirtual";
constexpr std::string_view kDocuments = "Documents";
constexpr std::string_view kFitFiles = "FITFiles";

std::string homeFolder() {
    auto home = platform::HomeDir();
    return home.ok() ? home.value : std::string();
}

}  // namespace

std::string DefaultTPVirtualDir() {
    const std::string home = homeFolder();
    if (home.empty())
        return {};
    for (const auto& candidate :
         {joinPath({home, kDocuments, kDataFolder}), joinPath({home, kDataFolder})}) {
        if (isFolder(candidate))
            return candidate;
    }
    return {};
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
    return {joinPath({home, kDocuments, kDataFolder, userID, kFitFiles}),
            joinPath({home, kDataFolder, userID, kFitFiles})};
}

std::vector<User> discoverDirectoryUsers(const std::string& dataDir) {
    std::vector<User> users;
    for (const auto& entry : listFolder(dataDir)) {
        if (entry.plainFolder && isFolder(joinPath({dataDir, entry.name, kFitFiles}))) {
            users.push_back({entry.name, ""});
        }
    }
    // listFolder already gives name order; sorting again keeps the rule visible here.
    std::sort(users.begin(), users.end(), [](const User& a, const User& b) { return a.ID < b.ID; });
    return users;
}

std::vector<User> DiscoverUsersIn(const std::string& dataDir) {
    if (dataDir.empty())
        return {};
    userList users;
    for (const auto& user : DiscoverLogUsers(dataDir))
        users.add(user.ID, user.Name);
    for (const auto& user : discoverDirectoryUsers(dataDir)) {
        if (!user.ID.empty() && !users.contains(user.ID))
            users.add(user.ID, "");
    }
    return users.take();
}

std::vector<User> DiscoverUsers() {
    return DiscoverUsersIn(DefaultTPVirtualDir());
}

}  // namespace zorvelin::fit
