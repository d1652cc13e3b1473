// The setup program under Wine: a silent install for the current user, the installed program
// started from its folder, and a silent uninstall that removes the program, its Start menu
// entry and its start-at-login value and keeps the rider's state file.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <string>

#include "temp_dir.hpp"
#include "wait.hpp"
#include "wine_world.hpp"

namespace zorvelin::wine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempDir;
using testing::WaitFor;
using testing::WriteFile;

constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zorvelin";

TEST(SetupUnderWine, InstallsForTheUserStartsAndUninstallsKeepingTheStateFile) {
    const char* setupEnv = std::getenv("ZORVELIN_WINE_SETUP");
    const fs::path setup = setupEnv ? setupEnv : "";
    ASSERT_TRUE(fs::is_regular_file(setup)) << "ZORVELIN_WINE_SETUP: " << setup;
    TempDir dir;
    Xvfb x((dir / "xvfb.log").string());
    ASSERT_FALSE(x.display.empty()) << ReadFile(dir / "xvfb.log");
    Prefix wine(dir / "wine", x.display);
    ASSERT_EQ(wine.error(), "");

    std::string output;
    ASSERT_EQ(wine.run({setup.string(), "/S"}, &output), 0) << output;

    // Per user, under %LOCALAPPDATA%\Programs\Zorvelin, with what the program needs beside it.
    const fs::path installed = wine.localAppData() / "Programs" / "Zorvelin";
    for (const char* file :
         {"zorvelin.exe", "uninstall.exe", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
          "Qt6Network.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
          "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "licenses/README.txt",
          "licenses/LGPL-3.txt"}) {
        EXPECT_TRUE(fs::is_regular_file(installed / file)) << file;
    }
    const fs::path shortcut = wine.roamingAppData() / "Microsoft" / "Windows" / "Start Menu" /
                              "Programs" / "Ardvik Zorvelin.lnk";
    EXPECT_TRUE(fs::is_regular_file(shortcut));
    EXPECT_EQ(wine.userRegistryValue(kUninstallKey, "DisplayName"), "Ardvik Zorvelin");
    const std::string installedExe = "C:\\users\\" + wine.userProfile().filename().string() +
                                     "\\AppData\\Local\\Programs\\Zorvelin\\zorvelin.exe";
    EXPECT_EQ(wine.userRegistryValue(kUninstallKey, "DisplayIcon"), installedExe);

    // A rider who signed in and chose start on login; the data folder holds no ride, so the
    // program has nothing to send (and a proxy that answers nobody keeps it off the network).
    const fs::path stateFile = wine.roamingAppData() / "zorvelin" / "config.json";
    fs::create_directories(wine.documents() / "TPVirtual" / "4242" / "FITFiles");
    WriteFile(
        stateFile,
        nlohmann::json{{"email", "rider@example.com"}, {"token", "t"}, {"start_on_login", true}}
            .dump());
    const Env offline = {{"HTTPS_PROXY", "http://127.0.0.1:9"},
                         {"HTTP_PROXY", "http://127.0.0.1:9"},
                         {"https_proxy", "http://127.0.0.1:9"},
                         {"http_proxy", "http://127.0.0.1:9"},
                         {"NO_PROXY", ""},
                         {"no_proxy", ""}};
    Process program = wine.start(installed / "zorvelin.exe", {}, offline, "program.log");
    ASSERT_TRUE(program.started());
    EXPECT_TRUE(WaitFor(
        [&] {
            auto window = FindWindow(x.display, "Ardvik Zorvelin");
            return window && window->viewable;
        },
        120s))
        << ReadFile(dir / "wine/program.log");
    const std::string runValue = "\"" + installedExe + "\" --minimized";
    EXPECT_TRUE(
        WaitFor([&] { return wine.userRegistryValue(kRunKey, "Zorvelin") == runValue; }, 60s))
        << wine.userRegistryValue(kRunKey, "Zorvelin").value_or("(no value)");
    EXPECT_FALSE(program.status()) << ReadFile(dir / "wine/program.log");

    // The uninstaller ends the running program, then removes what the setup program made. It
    // runs from a copy of itself and returns at once, so the test waits for its effects.
    ASSERT_EQ(wine.run({(installed / "uninstall.exe").string(), "/S"}, &output), 0) << output;
    EXPECT_TRUE(program.wait(60s)) << "the program still runs";
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(installed); }, 120s));
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(wine.userRegistryValue(kRunKey, "Zorvelin").has_value());
    EXPECT_FALSE(wine.userRegistryValue(kUninstallKey, "DisplayName").has_value());
    EXPECT_TRUE(nlohmann::json::parse(ReadFile(stateFile), nullptr, false).is_object())
        << "the state file is gone: " << stateFile;
}

}  // namespace
}  // namespace zorvelin::wine
