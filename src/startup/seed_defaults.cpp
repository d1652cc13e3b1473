#include "fit/fit.hpp"
#include "startup/startup.hpp"
#include "state/store.hpp"

namespace zorvelin::startup {

std::uint64_t seedDefaults(state::Store& store) {
    const auto current = store.Current();  // shared, not copied
    const state::Config& cfg = *current;

    // A stored folder is kept, even when it no longer exists (it may come back); the users
    // are those of the folder in effect, which the engine scans.
    const std::string dataDir = fit::DataFolderInEffect(cfg.TPVirtualDir).path;

    // The user is only taken when discovery leaves no choice; otherwise the rider picks one.
    std::string userID = cfg.TPUserID;
    if (userID.empty()) {
        auto users = fit::DiscoverUsersIn(dataDir);
        if (users.size() == 1)
            userID = users.front().ID;
    }

    // Always one change, so the state file is written on every start. Fields that gained a
    // value since the look above are kept.
    return store.Apply([&](state::Config& live) {
        if (live.TPUserID.empty())
            live.TPUserID = userID;
        if (live.TPVirtualDir.empty() && !dataDir.empty())
            live.TPVirtualDir = dataDir;
    });
}

}  // namespace zorvelin::startup
