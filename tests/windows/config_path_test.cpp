// Where the state file lives on Windows: under %AppData%, else under %USERPROFILE%, else
// relative to the working folder; always in backslash form.
#include <gtest/gtest.h>

#include "startup/startup.hpp"
#include "win_support.hpp"

namespace zorvelin::wintest {
namespace {

struct PathCase {
    const char* name;
    // A row with nullopt runs with that variable missing, which is how the fallback steps are
    // reached.
    std::optional<std::string> appData;
    std::optional<std::string> userProfile;
    std::string expected;
};

TEST(ConfigPathOnWindows, AppDataThenUserProfileThenRelative) {
    // The first two rows set both variables to show that AppData wins. In the second,
    // C:/Users/rider/AppData/Roaming/ has its slashes turned and its trailing one absorbed, so a
    // single backslash stands before zorvelin. The share row must keep its two leading
    // backslashes.
    const PathCase cases[] = {
        {"roaming folder", R"(C:\Users\rider\AppData\Roaming)", R"(C:\Users\rider)",
         R"(C:\Users\rider\AppData\Roaming\zorvelin\config.json)"},
        {"roaming folder with forward slashes and a trailing one",
         "C:/Users/rider/AppData/Roaming/", R"(C:\Users\rider)",
         R"(C:\Users\rider\AppData\Roaming\zorvelin\config.json)"},
        {"roaming folder on a share", R"(\\server\profiles\rider\AppData\Roaming)", std::nullopt,
         R"(\\server\profiles\rider\AppData\Roaming\zorvelin\config.json)"},
        {"no AppData: the profile folder", std::nullopt, R"(D:\Profiles\rider)",
         R"(D:\Profiles\rider\zorvelin\config.json)"},
        {"no AppData, profile with a dot element", std::nullopt, R"(D:\Profiles\.\rider\)",
         R"(D:\Profiles\rider\zorvelin\config.json)"},
        {"neither: relative to the working folder", std::nullopt, std::nullopt,
         R"(zorvelin\config.json)"},
    };
    for (const auto& c : cases) {
        ScopedEnv appData("AppData", c.appData);
        ScopedEnv profile("USERPROFILE", c.userProfile);
        // HOME points to a path that no row expects, so code that consulted it would fail the last
        // row, where the other two variables are absent.
        ScopedEnv home("HOME", R"(C:\not\used\on\windows)");
        EXPECT_EQ(startup::configPath(), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace zorvelin::wintest
