/*
 * Checks the path configPath() builds from environment variables, with one set of expectations for
 * Windows and another for other systems. Each test sets or removes the variables through ScopedEnv
 * and then calls configPath(), so the function has to read the environment anew on each call.
 */
#include <gtest/gtest.h>

#include "scoped_env.hpp"
#include "startup/startup.hpp"

namespace zorvelin::startup {
namespace {

using testing::ScopedEnv;

#ifndef _WIN32
TEST(ConfigPathTest, PrefersTheConfigFolderThenHomeThenTheWorkingFolder) {
    ScopedEnv home("HOME", "/home/rider");
    {
        // The result is normalized as well as joined: the double slash, the "." part and the
        // trailing slash vanish here, and "a/.." is resolved in the next block.
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg//config/./");
        EXPECT_EQ(configPath(), "/xdg/config/zorvelin/config.json");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "/xdg/a/../config");
        EXPECT_EQ(configPath(), "/xdg/config/zorvelin/config.json");
    }
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", "relative");  // ignored
        EXPECT_EQ(configPath(), "/home/rider/.config/zorvelin/config.json");
    }
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(configPath(), "/home/rider/.config/zorvelin/config.json");
}

// Without $HOME the home folder comes from the password database; only when there is none
// at all is the path relative to the working folder.
TEST(ConfigPathTest, WithoutHomeUsesThePasswordDatabaseOrAFolderHere) {
    ScopedEnv home("HOME", std::nullopt);
    ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
    const std::string path = configPath();
    // Which of the two forms appears depends on the account running the test, so both are
    // accepted.
    EXPECT_TRUE(path.ends_with("zorvelin/config.json")) << path;
    EXPECT_TRUE(path == "zorvelin/config.json" || path.ends_with("/.config/zorvelin/config.json"))
        << path;
}
#else
TEST(ConfigPathTest, PrefersAppDataThenUserProfileThenTheWorkingFolder) {
    {
        ScopedEnv appData("AppData", "C:\\Users\\rider\\AppData\\Roaming");
        EXPECT_EQ(configPath(), "C:\\Users\\rider\\AppData\\Roaming\\zorvelin\\config.json");
    }
    ScopedEnv appData("AppData", std::nullopt);
    {
        // Unlike the HOME fallback elsewhere, the profile folder gets "zorvelin" directly beneath
        // it, with no folder in between.
        ScopedEnv profile("USERPROFILE", "C:\\Users\\rider");
        EXPECT_EQ(configPath(), "C:\\Users\\rider\\zorvelin\\config.json");
    }
    // With both variables gone the result is a relative path, so it depends on the working folder.
    ScopedEnv profile("USERPROFILE", std::nullopt);
    EXPECT_EQ(configPath(), "zorvelin\\config.json");
}
#endif

}  // namespace
}  // namespace zorvelin::startup
