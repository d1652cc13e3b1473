/*
 * Checks how the data folder, the FIT folders and the users are found, each test in its own
 * temporary folder. The Home fixture points the platform's home variable at that folder, so
 * functions that take no path, such as DefaultTPVirtualDir and DiscoverUsers, look there. The
 * DataFolder fixture passes its path in instead and fills the folder with user folders and logs.
 * Several tests change the tree between calls, so their steps depend on order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fit/discovery.hpp"
#include "fit/fit.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace zorvelin::fit {
namespace {

namespace fs = std::filesystem;
using Users = std::vector<User>;
using Paths = std::vector<std::string>;

#ifdef _WIN32
constexpr const char* kHomeVariable = "USERPROFILE";
#else
constexpr const char* kHomeVariable = "HOME";
#endif

// A temporary home folder, in effect for the test's lifetime.
class Home : public ::testing::Test {
  protected:
    // Declared before env, whose initializer needs this path; destruction runs in reverse, so env
    // goes first and the folder after it.
    testing::TempDir home;
    testing::ScopedEnv env{kHomeVariable, home.str()};
    std::string at(std::string_view relative) const { return (home / relative).string(); }
};

TEST_F(Home, DefaultDataFolderPrefersDocuments) {
    EXPECT_EQ(DefaultTPVirtualDir(), "");
    fs::create_directories(home / "TPVirtual");
    EXPECT_EQ(DefaultTPVirtualDir(), at("TPVirtual"));
    // Both folders exist from here on, so the changed answer shows a preference, not mere
    // presence.
    fs::create_directories(home / "Documents/TPVirtual");
    EXPECT_EQ(DefaultTPVirtualDir(), at("Documents/TPVirtual"));
}

TEST_F(Home, DefaultDataFolderSkipsAFileAndFollowsLinks) {
    testing::WriteFile(home / "Documents/TPVirtual", "not a folder");
    EXPECT_EQ(DefaultTPVirtualDir(), "");
    // The plain file stays at Documents/TPVirtual, so the search must pass over it to the second
    // place. The link there is reported by its own path, not its target's.
    fs::create_directories(home / "real");
    fs::create_directory_symlink(home / "real", home / "TPVirtual");
    EXPECT_EQ(DefaultTPVirtualDir(), at("TPVirtual"));
}

// The folder every part of the program uses: the stored one while it is a folder, else the
// usual one, else none.
TEST_F(Home, TheDataFolderInEffect) {
    using From = DataFolder::From;
    const std::string stored = at("mine/TPVirtual");
    const std::string usual = at("Documents/TPVirtual");
    struct {
        bool storedThere;
        bool usualThere;
        std::string given;
        DataFolder want;
    } cases[] = {
        {true, true, stored, {stored, From::Stored}},
        {true, false, stored, {stored, From::Stored}},
        {false, true, stored, {usual, From::Usual}},
        {false, true, "", {usual, From::Usual}},
        {false, false, stored, {}},
        {false, false, "", {}},
    };
    for (const auto& c : cases) {
        // Cases share one home, so each starts with neither folder; remove_all accepts a path that
        // is not there.
        fs::remove_all(home / "mine");
        fs::remove_all(home / "Documents");
        if (c.storedThere)
            fs::create_directories(stored);
        if (c.usualThere)
            fs::create_directories(usual);
        EXPECT_EQ(DataFolderInEffect(c.given), c.want) << c.storedThere << c.usualThere << c.given;
    }
    // The last case left both folders absent, so there is no usual folder to fall back on.
    testing::WriteFile(stored, "a file, not a folder");
    EXPECT_EQ(DataFolderInEffect(stored), DataFolder{});
    EXPECT_EQ(DataFolderReason({usual, From::Usual}, stored),
              "the usual folder; the stored folder " + stored + " does not exist");
}

TEST_F(Home, DefaultFitFolders) {
    // Neither folder has been created, so both places are returned without a check that they
    // exist, Documents first.
    EXPECT_EQ(DefaultDirectories("42"),
              (Paths{at("Documents/TPVirtual/42/FITFiles"), at("TPVirtual/42/FITFiles")}));
    EXPECT_TRUE(DefaultDirectories("").empty());
    EXPECT_EQ(DefaultDirectoriesForBase("/data/TPVirtual/", "42"),
              (Paths{"/data/TPVirtual/42/FITFiles"}));
    EXPECT_TRUE(DefaultDirectoriesForBase("/data/TPVirtual", "").empty());
    EXPECT_TRUE(DefaultDirectoriesForBase("", "42").empty());
}

#ifdef _WIN32
// Elsewhere the password database still names a home folder when the variable is unset.
TEST(NoHome, NothingIsProposed) {
    testing::ScopedEnv env{kHomeVariable, std::string()};
    EXPECT_EQ(DefaultTPVirtualDir(), "");
    EXPECT_TRUE(DefaultDirectories("42").empty());
}
#endif

// Within this namespace the name now hides the fit::DataFolder type used above, so a test that
// needs that type belongs before this class.
class DataFolder : public ::testing::Test {
  protected:
    testing::TempDir dir;
    void User(const std::string& id) { fs::create_directories(dir / id / "FITFiles"); }
    void Log(const std::string& name, std::string_view text) {
        testing::WriteFile(dir / "LogFiles" / name, text);
    }
};

TEST_F(DataFolder, LogUsersFirstThenFolderUsers) {
    for (const char* id : {"222", "111", "abc"})
        User(id);
    fs::create_directories(dir / "Cache");
    Log("PlayerLog1.log",
        "[1] -- Account: 222\n[1] -- Name: Jane\nRemembered Account: Bob (333)\n");
    // 222 has both a log entry and a folder yet appears once, with its log name, and 333 needs no
    // folder. The remaining folder users follow sorted and unnamed; Cache has no FITFiles and is
    // left out.
    EXPECT_EQ(DiscoverUsersIn(dir.str()),
              (Users{{"222", "Jane"}, {"333", "Bob"}, {"111", ""}, {"abc", ""}}));
    EXPECT_EQ(discoverDirectoryUsers(dir.str()), (Users{{"111", ""}, {"222", ""}, {"abc", ""}}));
}

TEST_F(DataFolder, LinksAndFilesAreNotUsers) {
    User("real");
    fs::create_directories(dir / "elsewhere/FITFiles");
    fs::create_directory_symlink(dir / "elsewhere", dir / "linked");
    testing::WriteFile(dir / "fileonly/FITFiles", "x");
    fs::create_directories(dir / "target");
    fs::create_directories(dir / "viaLink");
    fs::create_directory_symlink(dir / "target", dir / "viaLink/FITFiles");  // followed
    // A user folder that is itself a link is left out, but a real folder whose FITFiles is a link
    // counts. In fileonly, FITFiles is a file, so it is no user.
    EXPECT_EQ(DiscoverUsersIn(dir.str()),
              (Users{{"elsewhere", ""}, {"real", ""}, {"viaLink", ""}}));
}

TEST_F(DataFolder, MissingPartsGiveShorterLists) {
    EXPECT_TRUE(DiscoverUsersIn("").empty());
    EXPECT_TRUE(DiscoverUsersIn((dir / "missing").string()).empty());
    Log("a.log", "Remembered Account: 5\n");
    EXPECT_EQ(DiscoverUsersIn(dir.str()), (Users{{"5", ""}}));
}

TEST_F(Home, DiscoverUsersLooksInTheDefaultDataFolder) {
    EXPECT_TRUE(DiscoverUsers().empty());
    fs::create_directories(home / "TPVirtual/7/FITFiles");
    EXPECT_EQ(DiscoverUsers(), (Users{{"7", ""}}));
}

}  // namespace
}  // namespace zorvelin::fit
