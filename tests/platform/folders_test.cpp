/*
 * Pins down where the user's config, data and home folders are looked for, by setting or clearing
 * HOME and the XDG variables before the lookups, and that the running program can name its own
 * path.
 */
#include <gtest/gtest.h>

#include "platform/folders.hpp"
#include "scoped_env.hpp"

namespace zorvelin::platform {
namespace {

using testing::ScopedEnv;

TEST(FoldersTest, ConfigAndDataFoldersFollowXDGWhenAbsolute) {
    ScopedEnv home("HOME", "/home/rider");
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/xdg/config");
        ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
        EXPECT_EQ(UserConfigDir().value, "/xdg/config");
        EXPECT_EQ(UserDataDir().value, "/xdg/data");
    }
    // An empty or relative value counts as unset: with HOME at /home/rider, relative/config gives
    // /home/rider/.config and /home/rider/.local/share rather than a folder that moves with the
    // working directory.
    for (const char* ignored : {"", "relative/config"}) {
        ScopedEnv config("XDG_CONFIG_HOME", ignored);
        ScopedEnv data("XDG_DATA_HOME", ignored);
        EXPECT_EQ(UserConfigDir().value, "/home/rider/.config") << ignored;
        EXPECT_EQ(UserDataDir().value, "/home/rider/.local/share") << ignored;
    }
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(UserConfigDir().value, "/home/rider/.config");
    EXPECT_EQ(HomeDir().value, "/home/rider");
}

TEST(FoldersTest, HomeFallsBackToThePasswordDatabase) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", std::nullopt);
    auto dir = HomeDir();
    // Every account in the password database has a home entry; an error is acceptable only
    // with no entry at all.
    if (dir.ok()) {
        EXPECT_FALSE(dir.value.empty());
        EXPECT_EQ(UserConfigDir().value, dir.value + "/.config");
    } else {
        EXPECT_FALSE(UserConfigDir().ok());
    }
}

TEST(FoldersTest, ExecutablePathNamesThisTestProgram) {
    auto exe = ExecutablePath();
    ASSERT_TRUE(exe.ok()) << exe.error;
    EXPECT_EQ(exe.value.front(), '/');
    // Holds only while the test binary's path contains platform_folders_test, so renaming the
    // build target means changing this string.
    EXPECT_NE(exe.value.find("platform_folders_test"), std::string::npos) << exe.value;
}

}  // namespace
}  // namespace zorvelin::platform
