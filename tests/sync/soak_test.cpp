// The soak test: the real program (its test build, on the offscreen platform, so the folder
// watcher, the engine and the store are the ones riders run) against the stand-in service
// with about one request in ten meeting a fault, while 300 rides are written into the
// rider's folder, some of them slowly in chunks. Meanwhile the program is killed with SIGKILL
// and started again, the service goes away for a few seconds now and then, and once it ends
// the session (401), after which the rider signs in again. At the end the rider presses
// "Upload all pending" once, for the rides the service refused for good (its 302 answers).
//
// Then every ride must be on the service exactly once with the bytes of its file, and the
// state file must list each as uploaded with the service's ID. The counts are printed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ardvik/client.hpp"
#include "fit_writer.hpp"
#include "growing_ride.hpp"
#include "logged_process.hpp"
#include "platform/seal.hpp"
#include "state/instant.hpp"
#include "state/store.hpp"
#include "stub_server.hpp"
#include "sync/engine.hpp"
#include "temp_dir.hpp"
#include "wait.hpp"

namespace zorvelin::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr int kRides = 300;
constexpr const char* kEmail = "rider@example.com";
constexpr const char* kUser = "4242";

// The program's process: started again and again with the test's environment plus `env`,
// output into `log`. SIGKILL ends it.
class Program {
  public:
    Program(std::map<std::string, std::string> env, std::string log)
        : env_(std::move(env)), log_(std::move(log)) {}

    void start() {
        process_.emplace(std::vector<std::string>{ZORVELIN_PROGRAM}, env_, log_);
        ++starts;
    }
    void kill() { process_.reset(); }
    bool running() { return process_ && process_->started() && !process_->status(); }
    int starts = 0;

  private:
    std::map<std::string, std::string> env_;
    std::string log_;
    std::optional<LoggedProcess> process_;
};

std::string RideID(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "ride-%03d", i);
    return name;
}

class Soak : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(service.start(), "");
        dataDir = home / "Documents" / "TPVirtual";
        fitDir = dataDir / kUser / "FITFiles";
        std::filesystem::create_directories(fitDir);
        stateFile = home / ".config" / "zorvelin" / "config.json";
        std::filesystem::create_directories(home / "run");
        std::filesystem::permissions(home / "run", std::filesystem::perms::owner_all);
        firstStart = std::time(nullptr) - 3600;
        // A rider who has used the program before: signed in, past the first run, the
        // watermark before every ride of this run.
        changeState([&](state::Config& cfg) {
            cfg.Email = kEmail;
            cfg.Token = service.issueToken(kEmail);
            cfg.TPUserID = kUser;
            cfg.TPVirtualDir = dataDir.string();
            cfg.LatestUploaded = state::Instant::FromUnix(firstStart - 3600);
            cfg.Initialized = true;
        });
        program = std::make_unique<Program>(
            std::map<std::string, std::string>{
                {"HOME", home.str()},
                {"XDG_CONFIG_HOME", (home / ".config").string()},
                {"XDG_DATA_HOME", (home / ".local" / "share").string()},
                {"XDG_CACHE_HOME", (home / ".cache").string()},
                {"XDG_RUNTIME_DIR", (home / "run").string()},
                {"TMPDIR", (home / "run").string()},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"DBUS_SESSION_BUS_ADDRESS", "disabled:"},
                {"ZORVELIN_TEST_API_ORIGIN", service.origin()},
                {"ZORVELIN_TEST_TIMEOUT_MS", "2500"},
            },
            (home / "program.log").string());
    }

    // The state file as the program last saved it (it is replaced whole, never half written).
    json stateNow() const {
        json cfg = json::parse(ReadFile(stateFile), nullptr, false);
        return cfg.is_discarded() ? json::object() : cfg;
    }
    static bool signedOut(const json& cfg) {
        return cfg.contains("token") && cfg["token"].is_string() &&
               cfg["token"].get<std::string>().empty();
    }
    // The state file through the real store, sealed with the key the program uses here (no
    // keyring: the key file in its data folder). Only while the program is not running.
    std::shared_ptr<state::Store> loadState() const {
        return state::Store::Load(
            stateFile.string(),
            platform::KeyFileSealer((home / ".local/share/zorvelin/token.key").string()));
    }
    template <class Change>
    void changeState(Change change) const {
        loadState()->Update(change);
    }
    // The rider signs in again; with the program ended, the new token goes into the state file
    // as the sign-in screen would store it.
    void signInAgain() {
        std::string token = service.issueToken(kEmail);
        changeState([&](state::Config& cfg) { cfg.Token = token; });
        ++signIns;
    }
    // Starts the program again once the service has finished what the killed one asked of it
    // (a real service stores an upload in moments; the stand-in's slow answers take seconds).
    void restart() {
        WaitFor([&] { return service.activeRequests() == 0; }, 30s);
        program->start();
    }

    void writeRides();
    void makeTrouble(const std::atomic<bool>& writing);

    TempDir home;
    stub::Server service;
    std::filesystem::path dataDir, fitDir, stateFile;
    std::int64_t firstStart = 0;
    std::unique_ptr<Program> program;
    std::map<std::string, std::string> written;  // external ID -> the file's final bytes
    std::mutex writtenMu;
    int kills = 0, outages = 0, signIns = 0, slowRides = 0;
};

// 300 rides at about two a second; one in five is written in chunks over a second or so, as
// a recorder writes (the header fixed up last) or as a copy grows.
void Soak::writeRides() {
    std::mt19937 random(7);
    for (int i = 0; i < kRides; ++i) {
        RideOptions options;
        options.startUnix = firstStart + i * 10;  // each later than the one before
        options.seconds = 240 + (i % 7) * 60;
        options.lapSeconds = 120;
        options.seed = static_cast<std::uint32_t>(i);
        std::string bytes = SynthesizeRide(options);
        const std::string id = RideID(i);
        {
            std::lock_guard lock(writtenMu);
            written[id] = bytes;
        }
        const auto path = fitDir / (id + ".fit");
        if (i % 5 == 0) {
            ++slowRides;
            auto style = (i / 5) % 2 == 0 ? GrowingRide::Style::Recorder : GrowingRide::Style::Copy;
            GrowingRide ride(path, bytes, style);
            while (ride.step(bytes.size() / 4 + 1))
                std::this_thread::sleep_for(std::chrono::milliseconds(150 + random() % 250));
            ride.finish();
        } else {
            WriteFile(path, bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 200));
        }
    }
}

// Every few seconds, at random: kill the program and start it again, or take the service
// away for a few seconds; once, end the session.
void Soak::makeTrouble(const std::atomic<bool>& writing) {
    std::mt19937 random(11);
    bool sessionEnded = false;
    const auto began = std::chrono::steady_clock::now();
    while (writing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(8000 + random() % 10000));
        if (!writing)
            break;
        const int pick = static_cast<int>(random() % 10);
        if (!sessionEnded && std::chrono::steady_clock::now() - began > 60s) {
            sessionEnded = true;
            // The token the program holds is sealed in the file; the stand-in forgets every
            // token of the rider, which is what the service does when it ends a session.
            service.revokeAllTokens(kEmail);
            WaitFor([&] { return signedOut(stateNow()); }, 60s);
            program->kill();
            signInAgain();
            restart();
        } else if (pick < 6) {
            program->kill();
            ++kills;
            std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 1500));
            restart();
        } else {
            service.pause();
            ++outages;
            std::this_thread::sleep_for(std::chrono::milliseconds(2000 + random() % 4000));
            service.resume();
        }
    }
}

TEST_F(Soak, EveryRideReachesTheServiceOnce) {
    stub::FaultPlan faults;
    faults.rate = 0.10;
    faults.seed = 5;
    faults.slow = 1500ms;
    faults.lost = 4000ms;  // longer than the program's 2.5 s time limit
    service.injectFaults(faults);
    program->start();

    std::atomic<bool> writing{true};
    std::thread trouble([&] { makeTrouble(writing); });
    writeRides();
    writing = false;
    trouble.join();

    // The faults stop; the program runs on until every ride is recorded and each is either
    // uploaded or refused for good (or the rides still waiting have had a long while).
    service.injectFaults({});
    if (!program->running())
        restart();
    auto settled = [&] {
        json cfg = stateNow();
        if (signedOut(cfg) || !cfg.contains("activities") || !cfg["activities"].is_array())
            return false;
        if (cfg["activities"].size() != static_cast<std::size_t>(kRides))
            return false;
        for (const auto& a : cfg["activities"]) {
            if (a.value("status", "") == "pending")
                return false;
        }
        return true;
    };
    const std::string log = ReadFile(home / "program.log");
    EXPECT_TRUE(WaitFor(settled, 180s)) << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
    program->kill();

    // The rider presses "Upload all pending" once: the engine call the button makes, on the
    // same state file, with the program's own key and the real client.
    {
        WaitFor([&] { return service.activeRequests() == 0; }, 30s);
        auto store = loadState();
        auto client = std::make_shared<const ardvik::Client>(
            ardvik::ClientSettings{service.origin(), 10s, ""});
        sync::Engine engine(store, client, nullptr);
        engine.UploadAll();  // marks itself running before it returns
        ASSERT_TRUE(WaitFor([&] { return !engine.Status().uploadAllRunning; }, 120s));
    }

    // The counts.
    auto stored = service.activities();
    std::map<std::string, stub::StoredActivity> held;
    int duplicates = 0;
    for (const auto& a : stored) {
        held[a.externalID] = a;
        duplicates += a.uploads > 1 ? a.uploads - 1 : 0;
    }
    json cfg = stateNow();
    std::map<std::string, json> listed;
    for (const auto& a : cfg.value("activities", json::array()))
        listed[a.value("external_id", "")] = a;
    int lost = 0, wrong = 0, wrongBytes = 0;
    for (const auto& [id, bytes] : written) {
        auto on = held.find(id);
        if (on == held.end() || listed.count(id) == 0) {
            ++lost;
            ADD_FAILURE() << id << " is " << (on == held.end() ? "not on the service" : "")
                          << (listed.count(id) ? "" : " not in the state file");
            continue;
        }
        if (on->second.content != bytes) {
            ++wrongBytes;
            ADD_FAILURE() << id << ": the service holds " << on->second.content.size()
                          << " bytes of " << bytes.size();
        }
        const json& a = listed[id];
        if (a.value("status", "") != "uploaded" || a.value("remote_id", "") != on->second.id) {
            ++wrong;
            ADD_FAILURE() << id << ": " << a.dump();
        }
    }
    const auto posts = service.requestsTo("/app/activities").size();
    std::string faultText;
    for (const auto& [kind, n] : service.faultCounts())
        faultText += " " + kind + "=" + std::to_string(n);
    std::printf(
        "soak: rides %d (%d written in chunks), uploads sent %zu, duplicates on the service %d, "
        "rides lost %d, wrong statuses %d, wrong bytes %d\n"
        "soak: program starts %d, kills %d, service outages %d, sign-ins after the session "
        "ended %d, requests %zu, faults:%s\n",
        kRides, slowRides, posts, duplicates, lost, wrong, wrongBytes, program->starts, kills,
        outages, signIns, service.requests().size(), faultText.c_str());
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongBytes, 0);
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(held.size(), written.size());  // nothing else reached the service
}

}  // namespace
}  // namespace zorvelin::testing
