// The Windows program, whole, under Wine and a private X server, against the stand-in service
// running on the Linux side over HTTPS (Windows' own TLS through Wine): the window, the state
// file with its sealed token, a new ride uploaded, a second start handing over, start on
// login in the registry, and a clean end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "fit_writer.hpp"
#include "state/base64.hpp"
#include "stub_server.hpp"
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
constexpr const char* kEmail = "rider@example.com";
constexpr const char* kUser = "4242";
constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A self-signed certificate for "localhost" (curl's Schannel checks DNS names only) and its
// key, made with the openssl tool.
bool MakeCertificate(const TempDir& dir) {
    const std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
        "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout '" +
        (dir / "key.pem").string() + "' -out '" + (dir / "cert.pem").string() + "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

nlohmann::json StateJson(const fs::path& file) {
    return nlohmann::json::parse(ReadFile(file), nullptr, false);
}

// A data-protection blob as Wine writes it: version 1, then Wine's provider marker.
bool SealedByDataProtection(const std::string& base64) {
    auto bytes = state::Base64Decode(base64);
    return bytes && bytes->size() > 20 && bytes->compare(0, 4, std::string("\x01\0\0\0", 4)) == 0 &&
           bytes->compare(4, 16, std::string("Wine Crypt32 ok\0", 16)) == 0;
}

std::string Ride(std::int64_t startUnix) {
    testing::RideOptions ride;
    ride.startUnix = startUnix;
    ride.seconds = 120;
    ride.lapSeconds = 60;
    return testing::SynthesizeRide(ride);
}

TEST(ProgramUnderWine, RunsSyncsHandsOverRegistersAndEnds) {
    const fs::path program = env("ZORVELIN_WINE_PROGRAM");
    ASSERT_TRUE(fs::is_regular_file(program)) << "ZORVELIN_WINE_PROGRAM: " << program;
    TempDir dir;
    ASSERT_TRUE(MakeCertificate(dir)) << "the openssl tool failed (scripts/bootstrap installs it)";
    stub::Options options;
    options.certFile = (dir / "cert.pem").string();
    options.keyFile = (dir / "key.pem").string();
    options.mail = [](const std::string&) {};
    stub::Server service(options);
    ASSERT_EQ(service.start(), "");
    const std::string origin = "https://localhost:" + std::to_string(service.port());

    Xvfb x((dir / "xvfb.log").string());
    ASSERT_FALSE(x.display.empty()) << ReadFile(dir / "xvfb.log");
    Prefix wine(dir / "wine", x.display);
    ASSERT_EQ(wine.error(), "");

    // A signed-in rider (the token as an older version kept it, in clear text) with start on
    // login chosen, and a ride from before this start in Documents\TPVirtual\4242\FITFiles.
    const fs::path fitFiles = wine.documents() / "TPVirtual" / kUser / "FITFiles";
    WriteFile(fitFiles / "2025-01-01-09-00-00.fit", Ride(1735722000));
    const fs::path stateFile = wine.roamingAppData() / "zorvelin" / "config.json";
    const std::string token = service.issueToken(kEmail);
    WriteFile(stateFile,
              nlohmann::json{{"email", kEmail}, {"token", token}, {"start_on_login", true}}.dump());

    const Env programEnv = {{"ZORVELIN_TEST_API_ORIGIN", origin},
                            {"ZORVELIN_TEST_CA_FILE", Prefix::windowsPath(dir / "cert.pem")}};
    const auto started = std::chrono::steady_clock::now();
    Process first = wine.start(program, {}, programEnv, "first.log");
    ASSERT_TRUE(first.started());
    const auto log = [&] { return ReadFile(dir / "wine/first.log"); };

    // The window, 400 by 600, with the main tabs (a token and a data folder).
    std::optional<WindowInfo> window;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = FindWindow(x.display, kTitle);
            return window && window->viewable;
        },
        120s))
        << log();
    std::printf("window shown %.1f s after the start\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    EXPECT_EQ(window->width, 400);
    EXPECT_EQ(window->height, 600);

    // The state file: the old ride recorded by the first pass, not uploaded; the token sealed
    // with the data-protection API.
    auto recorded = [&] {
        auto json = StateJson(stateFile);
        return json.is_object() && json.value("initialized", false) &&
               json.value("activities", nlohmann::json::array()).size() == 1;
    };
    ASSERT_TRUE(WaitFor(recorded, 60s)) << ReadFile(stateFile) << log();
    auto json = StateJson(stateFile);
    EXPECT_EQ(json["tp_user_id"], kUser);
    EXPECT_EQ(json["activities"][0]["external_id"], "2025-01-01-09-00-00");
    EXPECT_EQ(json["activities"][0]["status"], "pending");
    EXPECT_EQ(ReadFile(stateFile).find(token), std::string::npos) << "the token is in clear text";
    EXPECT_TRUE(SealedByDataProtection(json.value("token", ""))) << json["token"];

    // The main tabs were built with start on login on, which registers it again.
    const std::string expectedRun = "\"" + Prefix::windowsPath(program) + "\" --minimized";
    EXPECT_TRUE(
        WaitFor([&] { return wine.userRegistryValue(kRunKey, "Zorvelin") == expectedRun; }, 60s))
        << wine.userRegistryValue(kRunKey, "Zorvelin").value_or("(no value)");

    if (auto dirForShots = env("ZORVELIN_WINE_SCREENSHOTS"); !dirForShots.empty()) {
        fs::create_directories(dirForShots);
        EXPECT_EQ(SaveWindowPng(x.display, kTitle, fs::path(dirForShots) / "windows-wine.png"), "");
    }

    // A new ride: uploaded by a later pass, byte for byte.
    const std::int64_t now = std::time(nullptr);
    const std::string newRide = Ride(now + 60);
    const fs::path staged = dir / "staged.fit";
    WriteFile(staged, newRide);
    fs::rename(staged, fitFiles / "new-ride.fit");
    const auto written = std::chrono::steady_clock::now();
    auto uploaded = [&] {
        for (const auto& a : service.activities()) {
            if (a.externalID == "new-ride")
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitFor(uploaded, 150s)) << log();
    std::printf("new ride uploaded %.1f s after its file appeared\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count());
    for (const auto& a : service.activities()) {
        if (a.externalID == "new-ride") {
            EXPECT_EQ(a.content, newRide);
            EXPECT_EQ(a.email, kEmail);
        }
    }
    EXPECT_TRUE(WaitFor(
        [&] {
            auto j = StateJson(stateFile);
            for (const auto& a : j.value("activities", nlohmann::json::array())) {
                if (a.value("external_id", "") == "new-ride")
                    return a.value("status", "") == "uploaded";
            }
            return false;
        },
        60s))
        << ReadFile(stateFile);

    // A second start hands over to the running program and ends.
    Process second = wine.start(program, {}, programEnv, "second.log");
    EXPECT_EQ(second.wait(60s), 0) << ReadFile(dir / "wine/second.log");
    EXPECT_FALSE(first.status()) << "the first program ended: " << log();

    // Windows ends the session: the program is told, then ended (Wine, like Windows, ends
    // what still runs once the session-end message is answered, so the exit status is
    // Wine's). What counts is that it ends and leaves its state file whole.
    std::string output;
    EXPECT_EQ(wine.run({"wineboot", "--end-session"}, &output), 0) << output;
    EXPECT_TRUE(first.wait(60s)) << "still running after the session ended: " << log();
    json = StateJson(stateFile);
    ASSERT_TRUE(json.is_object()) << ReadFile(stateFile);
    ASSERT_EQ(json["activities"].size(), 2u);
    EXPECT_TRUE(SealedByDataProtection(json.value("token", ""))) << json["token"];
    for (const auto& a : json["activities"]) {
        const bool isNew = a.value("external_id", "") == "new-ride";
        EXPECT_EQ(a.value("status", ""), isNew ? "uploaded" : "pending") << a.dump();
    }
}

}  // namespace
}  // namespace zorvelin::wine
