#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/seal.hpp"
#include "scoped_env.hpp"
#include "startup/startup.hpp"
#include "state/store.hpp"
#include "temp_dir.hpp"

namespace zorvelin::startup {
namespace {

namespace fs = std::filesystem;

// A home folder and a state file in a temporary folder; the store is real.
class SeedDefaults : public ::testing::Test {
  protected:
    testing::TempDir home;
    testing::ScopedEnv env{"HOME", home.str()};
    testing::TempDir stateDir;
    const std::string statePath = (stateDir / "zorvelin/config.json").string();
    std::shared_ptr<const platform::Sealer> sealer =
        platform::KeyFileSealer((stateDir / "key").string());

    std::shared_ptr<state::Store> Load() { return state::Store::Load(statePath, sealer); }

    // A store whose file already holds these two fields.
    std::shared_ptr<state::Store> Stored(const std::string& dir, const std::string& user) {
        auto store = Load();
        store->Update([&](state::Config& c) {
            c.TPVirtualDir = dir;
            c.TPUserID = user;
        });
        fs::remove(statePath);
        return store;
    }

    std::string DataDir() const { return (home / "Documents/TPVirtual").string(); }
    void User(const std::string& id) {
        fs::create_directories(home / "Documents/TPVirtual" / id / "FITFiles");
    }

    // The fields as the state file holds them after seeding.
    std::pair<std::string, std::string> Seed(state::Store& store) {
        EXPECT_EQ(store.Persist(seedDefaults(store)), "");
        EXPECT_TRUE(fs::exists(statePath)) << "seeding always writes the state file";
        auto reloaded = Load()->Snapshot();
        auto live = store.Snapshot();
        EXPECT_EQ(reloaded.TPVirtualDir, live.TPVirtualDir);
        EXPECT_EQ(reloaded.TPUserID, live.TPUserID);
        return {reloaded.TPVirtualDir, reloaded.TPUserID};
    }
};

TEST_F(SeedDefaults, OneUserFillsBothFields) {
    User("4242");
    auto store = Load();
    EXPECT_EQ(Seed(*store), std::make_pair(DataDir(), std::string("4242")));
}

TEST_F(SeedDefaults, TwoUsersLeaveTheChoiceToTheRider) {
    User("1");
    testing::WriteFile(home / "Documents/TPVirtual/LogFiles/PlayerLog1.log",
                       "Remembered Account: Bob (2)\n");
    auto store = Load();
    EXPECT_EQ(Seed(*store), std::make_pair(DataDir(), std::string()));
}

// A user folder whose name is not UTF-8 (byte 0xFF) is no user: the state file would keep
// the ID with U+FFFD in its place, which names no folder after a restart, so no ride of that
// user would ever be found. Beside it, the one real user is taken.
TEST_F(SeedDefaults, AUserFolderNamedInAnotherEncodingIsNoUser) {
    User("12\xFF");
    {
        auto store = Load();
        EXPECT_EQ(Seed(*store), std::make_pair(DataDir(), std::string()));
    }
    fs::remove(statePath);
    User("4242");
    auto store = Load();
    EXPECT_EQ(Seed(*store), std::make_pair(DataDir(), std::string("4242")));
}

TEST_F(SeedDefaults, StoredUserSkipsDiscoveryAndTheFolderIsFilled) {
    User("4242");
    auto store = Stored("", "77");
    EXPECT_EQ(Seed(*store), std::make_pair(DataDir(), std::string("77")));
}

// The stored folder is kept (it may come back), and the user is that of the folder in
// effect meanwhile, the usual one, where the engine looks for rides.
TEST_F(SeedDefaults, StoredFolderIsKeptEvenWhenGone) {
    User("4242");
    const std::string gone = (stateDir / "gone/TPVirtual").string();
    auto store = Stored(gone, "");
    EXPECT_EQ(Seed(*store), std::make_pair(gone, std::string("4242")));
}

TEST_F(SeedDefaults, StoredFolderIsSearchedForUsers) {
    fs::create_directories(stateDir / "elsewhere/9/FITFiles");
    const std::string elsewhere = (stateDir / "elsewhere").string();
    auto store = Stored(elsewhere, "");
    EXPECT_EQ(Seed(*store), std::make_pair(elsewhere, std::string("9")));
}

TEST_F(SeedDefaults, NothingFoundStillWritesTheFirstStateFile) {
    auto store = Load();
    ASSERT_FALSE(fs::exists(stateDir / "zorvelin"));
    EXPECT_EQ(Seed(*store), std::make_pair(std::string(), std::string()));
}

TEST_F(SeedDefaults, FilledFieldsAreNeverReplaced) {
    User("4242");
    auto store = Stored("/somewhere/else", "77");
    EXPECT_EQ(Seed(*store), std::make_pair(std::string("/somewhere/else"), std::string("77")));
}

TEST_F(SeedDefaults, DataFolderDirectlyUnderHome) {
    fs::create_directories(home / "TPVirtual/5/FITFiles");
    auto store = Load();
    EXPECT_EQ(Seed(*store), std::make_pair((home / "TPVirtual").string(), std::string("5")));
}

}  // namespace
}  // namespace zorvelin::startup
