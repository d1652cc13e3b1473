// The real program, started under a private X server with a temporary home that holds a data
// folder and a state file, against the stand-in service.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "logged_process.hpp"
#include "stub_server.hpp"
#include "temp_dir.hpp"
#include "wait.hpp"

namespace zorvelin::testing {
namespace {

using namespace std::chrono_literals;

// The soft and hard limits of a process's core file size, as /proc shows them ("0 0").
std::string coreLimits(pid_t pid) {
    std::istringstream limits(ReadFile("/proc/" + std::to_string(pid) + "/limits"));
    for (std::string line; std::getline(limits, line);) {
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream fields(line.substr(18));
            std::string soft, hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return "(not found)";
}

// The JSON text without its layout white space (no value in these tests holds a space).
std::string compact(std::string text) {
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
    return text;
}

// The map state of the program's window on `display` ("IsViewable", "IsUnMapped"), or empty
// text when there is no such window.
std::string windowState(const std::string& display) {
    std::string command = "xwininfo -display " + display + " -name 'Ardvik Zorvelin' 2>/dev/null";
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, p))
            out += buffer;
        ::pclose(p);
    }
    auto at = out.find("Map State: ");
    if (at == std::string::npos)
        return {};
    return out.substr(at + 11, out.find('\n', at) - at - 11);
}

bool haveXwininfo() {
    return std::system("command -v xwininfo >/dev/null 2>&1") == 0;
}

// The program's environment in `home`: its own folders, the X display, no session bus, the
// service at `origin`; `extra` adds to it.
std::map<std::string, std::string> programEnv(const TempDir& home, const std::string& display,
                                              const std::string& origin,
                                              std::map<std::string, std::string> extra = {}) {
    std::filesystem::create_directories(home / "tmp");
    std::filesystem::permissions(home / "tmp", std::filesystem::perms::owner_all);
    std::map<std::string, std::string> env = {
        {"HOME", home.str()},
        {"XDG_CONFIG_HOME", (home / ".config").string()},
        {"XDG_DATA_HOME", (home / ".local" / "share").string()},
        {"XDG_CACHE_HOME", (home / ".cache").string()},
        {"XDG_RUNTIME_DIR", (home / "tmp").string()},
        {"TMPDIR", (home / "tmp").string()},
        {"DISPLAY", display},
        {"QT_QPA_PLATFORM", "xcb"},
        {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
        {"ZORVELIN_TEST_API_ORIGIN", origin},
    };
    env.merge(extra);
    return env;
}

TEST(Program, StartsRecordsTheFirstPassAndHandsASecondStartOver) {
    TempDir home;
    stub::Server service;
    ASSERT_EQ(service.start(), "");

    Xvfb x((home / "xvfb.log").string(), XVFB_PROGRAM);
    if (x.display.empty())
        GTEST_SKIP() << "Xvfb did not start: " << ReadFile(home / "xvfb.log");

    // A rider with one ride already in the data folder, and a state file from an earlier
    // version of the world: signed out, data folder chosen.
    auto dataDir = home / "Documents" / "TPVirtual";
    WriteFile(dataDir / "4242" / "FITFiles" / "2026-12-14-07-00-00.fit", "an old ride");
    auto stateFile = home / ".config" / "zorvelin" / "config.json";
    WriteFile(stateFile, "{\"email\":\"rider@example.com\",\"tp_virtual_dir\":\"" +
                             dataDir.string() + "\",\"activities\":null}");
    const auto env = programEnv(home, x.display, service.origin());
    const std::string log = (home / "program.log").string();

    LoggedProcess first({ZORVELIN_PROGRAM}, env, log);
    ASSERT_TRUE(first.started());
    // Start-up writes the state file, and the engine's first pass records the ride there
    // without uploading it.
    auto recorded = [&] {
        std::string text = compact(ReadFile(stateFile));
        return text.find("\"initialized\":true") != std::string::npos &&
               text.find("2026-12-14-07-00-00") != std::string::npos;
    };
    ASSERT_TRUE(WaitFor(recorded, 60s)) << ReadFile(stateFile) << "\n" << ReadFile(log);
    EXPECT_EQ(service.uploadCount(), 0u);
    EXPECT_NE(compact(ReadFile(stateFile)).find("\"tp_user_id\":\"4242\""), std::string::npos);
    // A crash of the running program writes no core file, which would hold the token.
    EXPECT_EQ(coreLimits(first.pid()), "0 0");
    EXPECT_FALSE(first.status()) << ReadFile(log);
    if (haveXwininfo()) {
        EXPECT_TRUE(WaitFor([&] { return windowState(x.display) == "IsViewable"; }, 30s));
    }

    // A second start hands over to the running program and ends at once, leaving the state
    // file alone.
    const std::string before = ReadFile(stateFile);
    const auto modified = std::filesystem::last_write_time(stateFile);
    LoggedProcess second({ZORVELIN_PROGRAM}, env, log);
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(WaitFor([&] { return second.status().has_value(); }, 30s)) << ReadFile(log);
    EXPECT_EQ(*second.status(), 0);
    EXPECT_EQ(ReadFile(stateFile), before);
    EXPECT_EQ(std::filesystem::last_write_time(stateFile), modified);
    EXPECT_FALSE(first.status()) << "the running program must go on";

    first.terminate();
    EXPECT_TRUE(WaitFor([&] { return first.status().has_value(); }, 30s));
}

TEST(Program, MinimizedStartsInTheBackground) {
    if (!haveXwininfo())
        GTEST_SKIP() << "xwininfo (x11-utils) is needed to see the window";
    TempDir home;
    Xvfb x((home / "xvfb.log").string(), XVFB_PROGRAM);
    if (x.display.empty())
        GTEST_SKIP() << "Xvfb did not start: " << ReadFile(home / "xvfb.log");
    const auto env = programEnv(home, x.display, "http://127.0.0.1:9");
    const std::string log = (home / "program.log").string();
    LoggedProcess app({ZORVELIN_PROGRAM, "--minimized"}, env, log);
    ASSERT_TRUE(app.started());
    // The window is created (and shown for a moment), then hidden once the loop runs.
    EXPECT_TRUE(WaitFor([&] { return windowState(x.display) == "IsUnMapped"; }, 30s))
        << ReadFile(log);
    EXPECT_FALSE(app.status());
    // Signed out, it sends nothing, and so never loads the HTTP library (30 libraries, 8 MB).
    EXPECT_EQ(ReadFile("/proc/" + std::to_string(app.pid()) + "/maps").find("libcurl"),
              std::string::npos);
    app.terminate();
    EXPECT_TRUE(WaitFor([&] { return app.status().has_value(); }, 30s));
}

// A part of the start that takes seconds: the window shows meanwhile (well before it ends),
// and the start goes on once it has.
struct SlowStart {
    const char* name;
    const char* delay;    // the test build's variable that makes it slow
    std::string written;  // the state file before the start
    // Whether the state file as saved after the slow part is what it should be.
    bool (*saved)(const std::string& now);
};

const SlowStart kSlowStarts[] = {
    // The start-up save waits on a keyring that takes seconds over each seal; the token was
    // kept in the clear by an older version, so every save seals it.
    {"ASealThatTakesSeconds", "ZORVELIN_TEST_SEAL_DELAY_MS",
     "{\"email\":\"rider@example.com\",\"token\":\"clear-token\"}",
     [](const std::string& now) { return now.find("clear-token") == std::string::npos; }},
    // The state file sits on a disk that takes seconds to answer (a home on the network): it
    // is read on a worker, then saved in the program's own layout.
    {"AStateFileThatTakesSecondsToRead", "ZORVELIN_TEST_READ_DELAY_MS",
     "{\"email\":\"rider@example.com\"}",
     [](const std::string& now) {
         return compact(now).rfind("{\"email\":\"rider@example.com\",\"token\"", 0) == 0;
     }},
};

class SlowStartTest : public ::testing::TestWithParam<SlowStart> {};

TEST_P(SlowStartTest, TheWindowShowsMeanwhile) {
    const SlowStart& c = GetParam();
    if (!haveXwininfo())
        GTEST_SKIP() << "xwininfo (x11-utils) is needed to see the window";
    TempDir home;
    Xvfb x((home / "xvfb.log").string(), XVFB_PROGRAM);
    if (x.display.empty())
        GTEST_SKIP() << "Xvfb did not start: " << ReadFile(home / "xvfb.log");
    auto stateFile = home / ".config" / "zorvelin" / "config.json";
    WriteFile(stateFile, c.written);
    const auto env = programEnv(home, x.display, "http://127.0.0.1:9", {{c.delay, "8000"}});
    const std::string log = (home / "program.log").string();
    LoggedProcess app({ZORVELIN_PROGRAM}, env, log);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(WaitFor([&] { return windowState(x.display) == "IsViewable"; }, 6s))
        << "the window waited\n"
        << ReadFile(log);
    EXPECT_EQ(ReadFile(stateFile), c.written) << "the window waited";
    EXPECT_TRUE(WaitFor([&] { return ReadFile(stateFile) != c.written; }, 60s)) << ReadFile(log);
    EXPECT_TRUE(c.saved(ReadFile(stateFile))) << ReadFile(stateFile);
    EXPECT_FALSE(app.status()) << ReadFile(log);
    app.terminate();
    EXPECT_TRUE(WaitFor([&] { return app.status().has_value(); }, 30s));
}

INSTANTIATE_TEST_SUITE_P(Program, SlowStartTest, ::testing::ValuesIn(kSlowStarts),
                         [](const auto& param) { return std::string(param.param.name); });

// Signed in, every start seals the token, yet the program keeps none of the keyring's
// libraries (libsecret, GLib's objects, GIO: 2.7 MB for the rest of the run): its helper
// asked the keyring, and the seal came from its answer or the key file.
TEST(Program, SealsTheTokenWithoutKeepingTheKeyringsLibraries) {
    TempDir home;
    Xvfb x((home / "xvfb.log").string(), XVFB_PROGRAM);
    if (x.display.empty())
        GTEST_SKIP() << "Xvfb did not start: " << ReadFile(home / "xvfb.log");
    auto stateFile = home / ".config" / "zorvelin" / "config.json";
    WriteFile(stateFile, "{\"email\":\"rider@example.com\",\"token\":\"clear-token\"}");
    const auto env = programEnv(home, x.display, "http://127.0.0.1:9");
    const std::string log = (home / "program.log").string();
    LoggedProcess app({ZORVELIN_PROGRAM}, env, log);
    ASSERT_TRUE(app.started());
    ASSERT_TRUE(WaitFor(
        [&] {
            const std::string now = ReadFile(stateFile);
            return now.find("\"token\"") != std::string::npos &&
                   now.find("clear-token") == std::string::npos;
        },
        60s))
        << ReadFile(log);
    const std::string maps = ReadFile("/proc/" + std::to_string(app.pid()) + "/maps");
    EXPECT_EQ(maps.find("libsecret"), std::string::npos);
    EXPECT_EQ(maps.find("libgio"), std::string::npos);
    EXPECT_FALSE(app.status()) << ReadFile(log);
    app.terminate();
    EXPECT_TRUE(WaitFor([&] { return app.status().has_value(); }, 30s));
}

TEST(Program, HelpAndBadFlagsEndBeforeAnythingIsWritten) {
    TempDir home;
    const std::map<std::string, std::string> env = {{"HOME", home.str()},
                                                    {"XDG_CONFIG_HOME", (home / "cfg").string()},
                                                    {"QT_QPA_PLATFORM", "offscreen"}};
    const std::string log = (home / "out.log").string();
    struct Case {
        const char* flag;
        int status;
    } cases[] = {{"--help", 0}, {"-h", 0}, {"--no-such-flag", 2}, {"--minimized=maybe", 2}};
    for (const auto& c : cases) {
        LoggedProcess run({ZORVELIN_PROGRAM, c.flag}, env, log);
        ASSERT_TRUE(WaitFor([&] { return run.status().has_value(); }, 30s)) << c.flag;
        EXPECT_EQ(*run.status(), c.status) << c.flag;
    }
    EXPECT_NE(ReadFile(log).find("start minimized to the system tray"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home / "cfg"));
}

}  // namespace
}  // namespace zorvelin::testing
