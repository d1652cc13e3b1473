// The setup program under Wine, in one prefix for the suite (each test installs and
// uninstalls again): silent installs for the current user, into the default folder and into
// a folder of the rider's, an upgrade, and silent uninstalls that remove what was installed
// and nothing else, keep the rider's state file, and end the program that runs from the
// install folder (asked first) and no other copy of it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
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

constexpr const char* kTitle = "Ardvik Zorvelin";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const char* kUninstallKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Zorvelin";
constexpr const char* kList = "installed-files.txt";
// The exit status the setup program gives a program it has to end by force; one that quits
// when asked ends with 0.
constexpr int kEndedByForce = 1;

// The program has nothing to send (the data folder holds no ride), and a proxy that answers
// nobody keeps it off the network.
const Env kOffline = {{"HTTPS_PROXY", "http://127.0.0.1:9"},
                      {"HTTP_PROXY", "http://127.0.0.1:9"},
                      {"https_proxy", "http://127.0.0.1:9"},
                      {"http_proxy", "http://127.0.0.1:9"},
                      {"NO_PROXY", ""},
                      {"no_proxy", ""}};

class SetupUnderWine : public ::testing::Test {
  protected:
    struct World {
        TempDir dir;
        Xvfb x{(dir / "xvfb.log").string()};
        Prefix wine{dir / "wine", x.display};
    };

    static void SetUpTestSuite() { world_ = std::make_unique<World>(); }
    static void TearDownTestSuite() { world_.reset(); }

    void SetUp() override {
        const char* setupEnv = std::getenv("ZORVELIN_WINE_SETUP");
        setup = setupEnv ? setupEnv : "";
        ASSERT_TRUE(fs::is_regular_file(setup)) << "ZORVELIN_WINE_SETUP: " << setup;
        ASSERT_FALSE(world_->x.display.empty()) << ReadFile(world_->dir / "xvfb.log");
        ASSERT_EQ(world_->wine.error(), "");
    }

    // A program a failed test left running would answer the next test's starts.
    void TearDown() override { wine().run({"taskkill", "/F", "/IM", "zorvelin.exe"}); }

    Prefix& wine() { return world_->wine; }
    const fs::path& worldDir() { return world_->dir.path(); }
    const std::string& display() { return world_->x.display; }
    std::string log(const std::string& name) { return ReadFile(wine().root() / name); }

    // A rider who signed in and chose start on login, with a data folder that holds no ride.
    void WriteRidersStateFile() {
        fs::create_directories(wine().documents() / "TPVirtual" / "4242" / "FITFiles");
        WriteFile(
            stateFile(),
            nlohmann::json{{"email", "rider@example.com"}, {"token", "t"}, {"start_on_login", true}}
                .dump());
    }
    fs::path stateFile() { return wine().roamingAppData() / "zorvelin" / "config.json"; }

    bool WindowShown() {
        return WaitFor(
            [&] {
                auto window = FindWindow(display(), kTitle);
                return window && window->viewable;
            },
            120s);
    }

    std::optional<std::string> RunValue() { return wine().userRegistryValue(kRunKey, "Zorvelin"); }

    fs::path setup;

  private:
    static std::unique_ptr<World> world_;
};

std::unique_ptr<SetupUnderWine::World> SetupUnderWine::world_;

TEST_F(SetupUnderWine, InstallsUpgradesAndUninstallsAskingTheRunningProgramToQuit) {
    std::string output;
    ASSERT_EQ(wine().run({setup.string(), "/S"}, &output), 0) << output;

    // Per user, under %LOCALAPPDATA%\Programs\Zorvelin, with what the program needs beside it,
    // and the list of what was installed, files before their folders.
    const fs::path installed = wine().localAppData() / "Programs" / "Zorvelin";
    for (const char* file :
         {"zorvelin.exe", "uninstall.exe", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
          "Qt6Network.dll", "libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
          "platforms/qwindows.dll", "styles/qwindowsvistastyle.dll", "licenses/README.txt",
          "licenses/LGPL-3.txt", kList}) {
        EXPECT_TRUE(fs::is_regular_file(installed / file)) << file;
    }
    const std::string list = ReadFile(installed / kList);
    EXPECT_NE(list.find("zorvelin.exe\r\n"), std::string::npos) << list;
    EXPECT_LT(list.find("platforms\\qwindows.dll\r\n"), list.find("platforms\\\r\n")) << list;
    const fs::path shortcut = wine().roamingAppData() / "Microsoft" / "Windows" / "Start Menu" /
                              "Programs" / "Ardvik Zorvelin.lnk";
    EXPECT_TRUE(fs::is_regular_file(shortcut));
    EXPECT_EQ(wine().userRegistryValue(kUninstallKey, "DisplayName"), "Ardvik Zorvelin");
    const std::string installedExe =
        wine().windowsUserProfile() + "\\AppData\\Local\\Programs\\Zorvelin\\zorvelin.exe";
    EXPECT_EQ(wine().userRegistryValue(kUninstallKey, "DisplayIcon"), installedExe);

    // The installed program, started from its folder, registers start on login.
    WriteRidersStateFile();
    Process program =
        wine().startWaited((installed / "zorvelin.exe").string(), kOffline, "program.log");
    ASSERT_TRUE(program.started());
    ASSERT_TRUE(WindowShown()) << log("program.log");
    const std::string runValue = "\"" + installedExe + "\" --minimized";
    EXPECT_TRUE(WaitFor([&] { return RunValue() == runValue; }, 60s))
        << RunValue().value_or("(no value)");
    EXPECT_FALSE(program.status()) << log("program.log");

    // An upgrade while it runs: the program quits when asked, and a file the previous version
    // installed that this one does not have goes.
    WriteFile(installed / "old-plugin.dll", "of the previous version");
    std::ofstream(installed / kList, std::ios::app | std::ios::binary) << "old-plugin.dll\r\n";
    ASSERT_EQ(wine().run({setup.string(), "/S"}, &output), 0) << output;
    EXPECT_EQ(program.wait(60s), 0) << "not ended, or not by its own quit";
    EXPECT_FALSE(fs::exists(installed / "old-plugin.dll"));
    EXPECT_TRUE(fs::is_regular_file(installed / "zorvelin.exe"));
    EXPECT_EQ(ReadFile(installed / kList), list);

    // Started again by a path spelled in other letter case, the same program file to Windows:
    // the uninstaller's request reaches it too.
    const std::string shouted =
        wine().windowsUserProfile() + "\\APPDATA\\LOCAL\\PROGRAMS\\ZORVELIN\\ZORVELIN.EXE";
    Process again = wine().startWaited(shouted, kOffline, "again.log");
    ASSERT_TRUE(again.started());
    ASSERT_TRUE(WindowShown()) << log("again.log");

    // The uninstaller runs from a copy of itself and returns at once, so the test waits for
    // its effects: the program asked to quit, its folder gone, and only the state file kept.
    ASSERT_EQ(wine().run({(installed / "uninstall.exe").string(), "/S"}, &output), 0) << output;
    EXPECT_EQ(again.wait(60s), 0) << "not ended, or not by its own quit";
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(installed); }, 120s));
    EXPECT_FALSE(fs::exists(shortcut));
    EXPECT_FALSE(RunValue().has_value()) << *RunValue();
    EXPECT_FALSE(wine().userRegistryValue(kUninstallKey, "DisplayName").has_value());
    EXPECT_TRUE(nlohmann::json::parse(ReadFile(stateFile()), nullptr, false).is_object())
        << "the state file is gone: " << stateFile();
}

TEST_F(SetupUnderWine, KeepsTheRidersFilesAndOtherCopiesOfTheProgram) {
    // A portable copy of the program, unpacked elsewhere and running; it too starts on login.
    WriteRidersStateFile();
    const fs::path portable = worldDir() / "portable" / "Zorvelin";
    fs::create_directories(portable.parent_path());
    fs::copy(setup.parent_path() / "Zorvelin", portable, fs::copy_options::recursive);
    Process portableCopy =
        wine().startWaited((portable / "zorvelin.exe").string(), kOffline, "portable.log");
    ASSERT_TRUE(portableCopy.started());
    ASSERT_TRUE(WindowShown()) << log("portable.log");
    const std::string portableRun =
        "\"" + Prefix::windowsPath(portable / "zorvelin.exe") + "\" --minimized";
    ASSERT_TRUE(WaitFor([&] { return RunValue() == portableRun; }, 60s))
        << RunValue().value_or("(no value)");

    // The rider types Documents, which holds their own files and a Zorvelin folder of theirs:
    // the program goes into a Zorvelin folder inside that one.
    const fs::path documents = wine().documents();
    WriteFile(documents / "notes.txt", "the rider's");
    WriteFile(documents / "Zorvelin" / "plan.txt", "the rider's");
    const std::string chosen = wine().windowsUserProfile() + "\\Documents";
    std::string output;
    ASSERT_EQ(wine().run({setup.string(), "/S", "/D=" + chosen}, &output), 0) << output;
    const fs::path installed = documents / "Zorvelin" / "Zorvelin";
    EXPECT_TRUE(fs::is_regular_file(installed / "zorvelin.exe"));
    EXPECT_FALSE(fs::exists(documents / "zorvelin.exe"));
    EXPECT_FALSE(fs::exists(documents / "Zorvelin" / "zorvelin.exe"));
    EXPECT_EQ(wine().userRegistryValue(kUninstallKey, "InstallLocation"),
              chosen + "\\Zorvelin\\Zorvelin");
    EXPECT_FALSE(portableCopy.status()) << "the install ended the portable copy";

    // The rider puts a file of theirs into the install folder, and the list of installed
    // files, which the rider can edit, names things outside it.
    WriteFile(installed / "mine.txt", "the rider's");
    std::ofstream(installed / kList, std::ios::app | std::ios::binary)
        << "..\\..\\notes.txt\r\n"
        << "..\\plan.txt\r\n"
        << ".. \\plan.txt\r\n"
        << "../plan.txt\r\n"
        << chosen << "\\notes.txt\r\n"
        << "\\users\\" << wine().userProfile().filename().string() << "\\Documents\\notes.txt\r\n"
        << Prefix::windowsPath(documents / "notes.txt") << "\r\n"
        << "*.*\r\n"
        << "mine.txt::$DATA\r\n";

    // The installed program runs as well, with a state file of its own. (The rider's copies
    // share one state file, so one of them runs at a time; here the request to quit goes to
    // the portable copy, which ignores it as another program file's.)
    const fs::path otherAppData = worldDir() / "other-appdata";
    Process installedCopy =
        wine().startWaited((installed / "zorvelin.exe").string(), kOffline, "installed.log",
                           {{"APPDATA", Prefix::windowsPath(otherAppData)}});
    ASSERT_TRUE(installedCopy.started());
    ASSERT_TRUE(WaitFor(
        [&] { return fs::is_regular_file(otherAppData / "zorvelin" / "config.json"); }, 120s))
        << log("installed.log");

    // The uninstaller ends the copy that runs from the install folder (by force after its
    // wait, as no request reached it), removes what it installed and leaves everything else.
    ASSERT_EQ(wine().run({(installed / "uninstall.exe").string(), "/S"}, &output), 0) << output;
    EXPECT_EQ(installedCopy.wait(60s), kEndedByForce) << log("installed.log");
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(installed / "zorvelin.exe"); }, 120s));
    EXPECT_TRUE(WaitFor(
        [&] {
            return fs::exists(installed / "mine.txt") &&
                   std::distance(fs::directory_iterator(installed), fs::directory_iterator()) == 1;
        },
        60s))
        << "the install folder should hold the rider's file alone";
    EXPECT_EQ(ReadFile(documents / "notes.txt"), "the rider's");
    EXPECT_EQ(ReadFile(documents / "Zorvelin" / "plan.txt"), "the rider's");
    EXPECT_FALSE(wine().userRegistryValue(kUninstallKey, "DisplayName").has_value());

    // The portable copy runs on, still starting on login, and quits when asked by itself.
    EXPECT_FALSE(portableCopy.status()) << "the uninstall ended the portable copy";
    EXPECT_EQ(RunValue(), portableRun);
    EXPECT_EQ(wine().run({(portable / "zorvelin.exe").string(), "--quit"}, &output), 0) << output;
    EXPECT_EQ(portableCopy.wait(60s), 0) << log("portable.log");
}

}  // namespace
}  // namespace zorvelin::wine
