// The soak test: the real program (its test build, on the offscreen platform, so the folder
// watcher, the engine and the store are the ones riders run) against the stand-in service
// with about one request in ten meeting a fault, while 300 rides are written into the
// rider's folder, some of them slowly in chunks. Meanwhile the program is killed with SIGKILL
// and started again (once while an upload waits for its late answer), the service goes away
// for a few seconds now and then, and once for a whole minute while rides keep arriving, and
// once it ends the session (401), after which the rider signs in again. At the end the rider
// presses "Upload all pending" once, for the rides the service refused for good (its 302
// answers).
//
// Then every ride must be on the service exactly once with the bytes of its file, and the
// state file must list each as uploaded with the service's ID. The counts are printed, and the
// longest time from the service coming back to the last ride that waited for it being stored.
// The waits follow the program's own schedule, not the speed of the machine: the last one
// gives up only when nothing has happened for longer than the program would wait.
//
// The program's engine runs on a clock kRate times as fast as the computer's (an option of its
// test build), and everything the test does is timed to match: passes every 3 s, files settle
// after 0.2 s, the service is probed after 0.5 s, the minute's outage lasts 6 s. So the whole
// run takes well under a minute of real time while the program meets what riders meet.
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
#include <set>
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
#include "sync/retry.hpp"
#include "temp_dir.hpp"
#include "wait.hpp"

namespace zorvelin::testing {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

constexpr int kRides = 300;
constexpr const char* kEmail = "rider@example.com";
constexpr const char* kUser = "4242";
constexpr int kRate = 10;            // the program's clock against the computer's
constexpr auto kTimeLimit = 1000ms;  // of one exchange, in the program's test build (real time)
constexpr auto kLongOutage = 60s / kRate;

// A time of the program's schedule (sync::EngineOptions), in real time.
std::chrono::milliseconds OnProgramClock(std::chrono::milliseconds t) {
    return t / kRate;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The ride a request was about: the look-up's path, or the upload's form field.
std::string RideOf(const stub::RecordedRequest& r) {
    const std::string prefix = "/app/activities/";
    if (r.method == "GET" && r.target.rfind(prefix, 0) == 0)
        return r.target.substr(prefix.size());
    const std::string field = "name=\"external_activity_id\"\r\n\r\n";
    auto at = r.body.find(field);
    if (r.method != "POST" || at == std::string::npos)
        return {};
    at += field.size();
    return r.body.substr(at, r.body.find("\r\n", at) - at);
}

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
                {"ZORVELIN_TEST_TIMEOUT_MS", std::to_string(kTimeLimit.count())},
                {"ZORVELIN_TEST_CLOCK_RATE", std::to_string(kRate)},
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

    // The state file's rides with this status.
    std::set<std::string> withStatus(const std::string& status) const {
        std::set<std::string> ids;
        json cfg = stateNow();
        for (const auto& a : cfg.value("activities", json::array())) {
            if (a.value("status", "") == status)
                ids.insert(a.value("external_id", ""));
        }
        return ids;
    }

    // The longest a healthy program now waits before it tries again, by its own schedule
    // (sync::EngineOptions): the back-off of the ride with the longest run of "try later"
    // answers, the probe of a service that did not answer, a file's settle time, and the time
    // limit of the exchanges in between.
    std::chrono::milliseconds longestWait() const {
        const sync::EngineOptions schedule;
        std::map<std::string, int> run;
        int longest = 0;
        for (const auto& r : service.requests()) {
            const std::string id = RideOf(r);
            if (r.fault == "429" || r.fault == "502" || r.fault == "503" || r.fault == "504") {
                longest = std::max(longest, ++run[id]);
            } else if (r.method == "POST" && r.fault.empty()) {
                run[id] = 0;  // its upload was answered
            }
        }
        return OnProgramClock(sync::RetryDelay(longest, {schedule.retryFirst, schedule.retryCap}) +
                              schedule.probeCap + schedule.settle + schedule.interval) +
               std::chrono::duration_cast<std::chrono::milliseconds>(4 * kTimeLimit);
    }

    void writeRides();
    void makeTrouble(const std::atomic<bool>& writing);
    void outage(Clock::duration howLong);
    void killDuringALateAnswer();

    TempDir home;
    stub::Server service;
    stub::FaultPlan faults;
    std::filesystem::path dataDir, fitDir, stateFile;
    std::int64_t firstStart = 0;
    std::unique_ptr<Program> program;
    std::map<std::string, std::string> written;  // external ID -> the file's final bytes
    std::set<std::string> whole;                 // rides whose files are complete
    std::mutex writtenMu;
    int kills = 0, lateKills = 0, outages = 0, signIns = 0, slowRides = 0;
    // From the service coming back to the last ride that waited for it being stored, as the
    // monitors of the outages measured it.
    std::vector<std::thread> monitors;
    std::mutex backMu;
    double longestBack = 0, longOutageBack = -1;
    // After the minute's outage: the rides that waited for the service, and the time until
    // the first of them was stored (the rest is the time it takes to send them all).
    int longOutageRides = 0;
    double longOutageFirst = -1;
    std::string stillWaiting;  // a ride that never came, if any
};

// 300 rides at about fifteen a second; one in five is written in chunks over a tenth of a
// second or so (a second or so on the program's clock), as a recorder writes (the header fixed
// up last) or as a copy grows.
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
                std::this_thread::sleep_for(std::chrono::milliseconds(15 + random() % 25));
            ride.finish();
        } else {
            WriteFile(path, bytes);
        }
        {
            std::lock_guard lock(writtenMu);
            whole.insert(id);
        }
        if (i % 5 != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(40 + random() % 60));
    }
}

// Every second or so, at random: kill the program and start it again, or take the service
// away for a moment. Once each: a kill while an upload waits for its late answer, an outage
// of a minute on the program's clock, and the end of the session.
void Soak::makeTrouble(const std::atomic<bool>& writing) {
    std::mt19937 random(11);
    bool sessionEnded = false, lateKilled = false, longOutage = false;
    const auto began = Clock::now();
    while (writing) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300 + random() % 500));
        if (!writing)
            break;
        const int pick = static_cast<int>(random() % 10);
        const auto since = Clock::now() - began;
        if (!lateKilled && since > 1500ms) {
            lateKilled = true;
            killDuringALateAnswer();
        } else if (!longOutage && since > 3s) {
            longOutage = true;
            outage(kLongOutage);
        } else if (!sessionEnded && since > 6s) {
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
            std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 150));
            restart();
        } else {
            outage(std::chrono::milliseconds(200 + random() % 400));
        }
    }
}

// The service goes away; rides keep arriving. Once it is back, a monitor measures the time
// until every ride that was whole by then is stored (or refused for good) while the trouble
// goes on.
void Soak::outage(Clock::duration howLong) {
    service.pause();
    ++outages;
    std::this_thread::sleep_for(howLong);
    std::set<std::string> waiting;
    {
        std::lock_guard lock(writtenMu);
        waiting = whole;
    }
    // Not those stored before the outage, nor those refused for good.
    for (const auto& id : service.externalIDs())
        waiting.erase(id);
    for (const auto& id : withStatus("failed"))
        waiting.erase(id);
    ASSERT_EQ(service.resume(), "");
    const auto back = Clock::now();
    const bool isLong = howLong >= kLongOutage;
    monitors.emplace_back([this, waiting, back, isLong]() mutable {
        // Looked at every 100 ms: the state file is read whole each time.
        const auto deadline = back + longestWait() + Scaled(12s);
        const std::size_t waited = waiting.size();
        std::optional<double> firstStored;  // the service answered: the probe's wait ended
        for (;;) {
            for (const auto& id : service.externalIDs())
                waiting.erase(id);
            if (!firstStored && waiting.size() < waited)
                firstStored = Seconds(Clock::now() - back);
            if (!waiting.empty()) {
                for (const auto& id : withStatus("failed"))
                    waiting.erase(id);
            }
            if (waiting.empty() || Clock::now() > deadline)
                break;
            std::this_thread::sleep_for(100ms);
        }
        std::lock_guard lock(backMu);
        if (!waiting.empty()) {
            stillWaiting = *waiting.begin();
            return;
        }
        const double took = Seconds(Clock::now() - back);
        longestBack = std::max(longestBack, took);
        if (isLong) {
            longOutageBack = took;
            longOutageRides = static_cast<int>(waited);
            longOutageFirst = firstStored.value_or(took);
        }
    });
}

// The program is killed while the service has stored an upload and holds its answer back
// (the answer would come late, within the program's time limit).
void Soak::killDuringALateAnswer() {
    service.injectFaults({});  // this upload meets nothing else
    const auto before = service.uploadCount();
    service.loseAnswer("/app/activities", kTimeLimit - 300ms, 1);
    if (WaitFor([&] { return service.uploadCount() > before && service.activeRequests() > 0; },
                60s)) {
        program->kill();
        ++lateKills;
        restart();
    }
    service.clearKnobs();
    service.injectFaults(faults);
}

TEST_F(Soak, EveryRideReachesTheServiceOnce) {
    faults.rate = 0.10;
    faults.seed = 5;
    faults.slow = 400ms;
    faults.lost = 1500ms;  // longer than the program's time limit
    service.injectFaults(faults);
    program->start();

    std::atomic<bool> writing{true};
    std::thread trouble([&] { makeTrouble(writing); });
    writeRides();
    writing = false;
    trouble.join();

    // The faults stop; the program runs on until every ride is recorded and each is either
    // uploaded or refused for good. However slow the machine, it may take as long as it keeps
    // getting on: the wait ends in failure only when nothing changed for longer than the
    // program's own schedule would leave it idle.
    service.injectFaults({});
    if (!program->running())
        restart();
    for (auto& m : monitors)
        m.join();
    EXPECT_EQ(stillWaiting, "") << "waited for the service and never came";
    auto progress = [&] {
        json cfg = stateNow();
        std::size_t done = 0, listed = 0;
        bool pending = signedOut(cfg);
        for (const auto& a : cfg.value("activities", json::array())) {
            ++listed;
            const std::string status = a.value("status", "");
            done += status != "pending";
            pending = pending || status == "pending";
        }
        const bool settled = !pending && listed == static_cast<std::size_t>(kRides);
        return std::make_pair(settled, listed + done + service.uploadCount());
    };
    const auto limit = longestWait();
    auto lastChange = Clock::now();
    auto seen = progress();
    while (!seen.first && Clock::now() - lastChange < limit) {
        std::this_thread::sleep_for(200ms);
        auto now = progress();
        if (now.second != seen.second)
            lastChange = Clock::now();
        seen = now;
    }
    const std::string log = ReadFile(home / "program.log");
    EXPECT_TRUE(seen.first) << "nothing changed for " << Seconds(limit) << " s\n"
                            << log.substr(log.size() > 4000 ? log.size() - 4000 : 0);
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
        "soak: program starts %d, kills %d (%d while an answer was late), service outages %d "
        "(one of %lld s), sign-ins after the session ended %d, requests %zu, faults:%s\n"
        "soak: from the service back to the last waiting ride stored: longest %.2f s, after "
        "the %lld s outage %.2f s (%d rides waited; the first stored after %.2f s); real "
        "seconds, the program's clock running %d times as fast\n",
        kRides, slowRides, posts, duplicates, lost, wrong, wrongBytes, program->starts,
        kills + lateKills, lateKills, outages, static_cast<long long>(kLongOutage.count()), signIns,
        service.requests().size(), faultText.c_str(), longestBack,
        static_cast<long long>(kLongOutage.count()), longOutageBack, longOutageRides,
        longOutageFirst, kRate);
    EXPECT_EQ(lost, 0);
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(wrongBytes, 0);
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(held.size(), written.size());  // nothing else reached the service
    EXPECT_EQ(lateKills, 1);
    EXPECT_GE(longOutageBack, 0.0);  // the minute's outage came and was measured
}

}  // namespace
}  // namespace zorvelin::testing
