// No ride stranded, over thousands of random sequences of what can happen to a rider: rides
// appear (some still being written, some dated ahead, some older than the watermark, some
// with file times an hour off) and settle; the service stores them, refuses them, answers 500
// or a gateway's 504 (also after storing one), asks to come back later (with or without a
// time), answers a look-up with nothing it can be read from, or does not answer, also after
// storing one; it goes away and comes back; the state file cannot be saved for a while; the
// computer's clock is set a day back or forward; the program is killed (also between the
// service storing a ride and the state file saying so, and while the service is still
// storing an upload it has not answered) and started again.
//
// The engine's own steps (driver.hpp) run one at a time on the real store with a clock the
// test moves and a scripted service. After every step:
//   - the watermark, in memory and in the state file, is below the start of every ride the
//     engine took for automatic upload (later than the watermark when a pass first saw it)
//     that is neither uploaded nor failed for good there;
//   - after a pass it is not in the future;
//   - the service has received no ride the state file on disk did not list, and no ride
//     before its file was whole.
// At the end the service answers and time goes on: every ride taken is uploaded (or failed
// for good after a refusal), each is on the service exactly once, and every ride the state
// file calls uploaded is there.
//
// A failing sequence prints its seed; ZORVELIN_PROPERTY_SEED=<seed> runs that one alone, and
// ZORVELIN_PROPERTY_RUNS=<n> sets how many run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "file_time.hpp"
#include "fit_writer.hpp"
#include "growing_ride.hpp"
#include "manual_clock.hpp"
#include "platform/seal.hpp"
#include "state/instant.hpp"
#include "state/store.hpp"
#include "sync/driver.hpp"
#include "temp_dir.hpp"

namespace zorvelin::sync {
namespace {

using namespace std::chrono_literals;
using ::zorvelin::testing::GrowingRide;
using ::zorvelin::testing::ManualClock;
using ::zorvelin::testing::TempDir;
using Activity = ardvik::Activity;
using Outcome = ardvik::Outcome<Activity>;
using json = nlohmann::json;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int kRuns = 200;  // the sanitizers make each step many times slower
#elif defined(_WIN32)
// Every step saves the state file, and saves under Wine are some fifty times slower: the
// Linux build walks the thousands of sequences, this one the Windows file code.
constexpr int kRuns = 200;
#else
constexpr int kRuns = 3000;
#endif
constexpr int kSteps = 40;
constexpr const char* kUser = "4242";

// How the service meets an exchange.
enum class Mode {
    Answer,
    NoAnswer,
    LostAnswer,
    TryLater,
    TryLaterFor,
    ServerError,
    GatewayError,  // a gateway's 504 after the service behind it stored the upload
    Refused,
    Unclear,       // a look-up answered 200 with nothing that names the ride
    StillStoring,  // the upload lands later, after its answer was lost
};

// The rides in the state file on disk, as a restart would find them.
struct OnDisk {
    state::Instant watermark;
    std::map<std::string, std::string> status;  // by external ID
    std::set<std::string> retried;              // pending with an error: due whatever the watermark
};

OnDisk ReadDisk(const std::filesystem::path& file) {
    // Most steps leave the file as it was: the last reading serves again.
    thread_local std::string lastBytes;
    thread_local OnDisk last;
    std::string bytes = ::zorvelin::testing::ReadFile(file);
    if (bytes == lastBytes)
        return last;
    lastBytes = std::move(bytes);
    last = {};
    OnDisk& disk = last;
    json cfg = json::parse(lastBytes, nullptr, false);
    if (!cfg.is_object())
        return disk;
    if (auto w = state::ParseRFC3339(cfg.value("latest_uploaded", "")))
        disk.watermark = *w;
    if (cfg.contains("activities") && cfg["activities"].is_array()) {
        for (const auto& a : cfg["activities"]) {
            disk.status.emplace(a.value("external_id", ""), a.value("status", ""));
            if (a.value("status", "") == state::StatusPending && !a.value("error", "").empty())
                disk.retried.insert(a.value("external_id", ""));
        }
    }
    return disk;
}

// The service as the sequence scripts it. It keeps what it is sent, answers look-ups truly,
// and notes any ride it receives that the state file on disk does not list.
class FakeService final : public Service {
  public:
    FakeService(std::filesystem::path stateFile, std::shared_ptr<const ManualClock> clock)
        : stateFile_(std::move(stateFile)), clock_(std::move(clock)) {}

    // Written by the sequence and by the exchanges (which the interface makes const).
    mutable Mode next = Mode::Answer;           // for the next exchange only
    mutable bool down = false;                  // no answer to anything until it is up again
    mutable std::map<std::string, int> stored;  // uploads kept, by external ID
    mutable std::set<std::string> refusedOnce;  // rides it refused or answered 500 at least once
    mutable std::vector<std::string> violations;
    // Of each ride's file when it came, and when it came.
    mutable std::map<std::string, std::uintmax_t> sizes;
    mutable std::map<std::string, Clock::Steady::time_point> sentAt;

    Outcome Upload(const std::string&, const std::string& path,
                   const std::string& id) const override {
        const Mode mode = take();
        if (mode == Mode::NoAnswer)
            return noAnswer();
        if (!ReadDisk(stateFile_).status.count(id))
            violations.push_back("the service received " + id +
                                 ", which the state file does not list");
        std::error_code ec;
        sizes[id] = std::filesystem::file_size(path, ec);
        sentAt[id] = clock_->Now();
        switch (mode) {
            case Mode::Answer:
                ++stored[id];
                return Outcome(Result<Activity>::success({"r-" + id, id}), ardvik::ErrorKind::None,
                               201);
            case Mode::LostAnswer:
                ++stored[id];
                return noAnswer();
            case Mode::StillStoring:
                // Stored a minute from now, within the upload's time limit; the program is
                // killed before that.
                landing[id] = clock_->Now() + std::chrono::seconds(60);
                return noAnswer();
            case Mode::GatewayError:
                ++stored[id];
                return Outcome::failure("upload failed: gateway timeout",
                                        ardvik::ErrorKind::ServerError, 504);
            case Mode::TryLater:
                return Outcome::failure("upload failed: slow down", ardvik::ErrorKind::TryLater,
                                        429);
            case Mode::TryLaterFor:
                return Outcome::failure("upload failed: busy", ardvik::ErrorKind::TryLater, 429,
                                        std::chrono::seconds(120));
            case Mode::ServerError:
                refusedOnce.insert(id);
                return Outcome::failure("upload failed: oops", ardvik::ErrorKind::ServerError, 500);
            case Mode::Refused:
                refusedOnce.insert(id);
                return Outcome::failure("upload failed: no", ardvik::ErrorKind::Refused, 422);
            case Mode::NoAnswer:
            case Mode::Unclear:
                break;
        }
        return noAnswer();
    }

    Outcome LookUp(const std::string&, const std::string& id) const override {
        land();
        switch (take()) {
            case Mode::NoAnswer:
            case Mode::LostAnswer:
            case Mode::StillStoring:
                return noAnswer();
            case Mode::TryLater:
            case Mode::TryLaterFor:
                return Outcome::failure("get activity failed: busy", ardvik::ErrorKind::TryLater,
                                        429);
            case Mode::ServerError:
                return Outcome::failure("get activity failed: oops", ardvik::ErrorKind::ServerError,
                                        500);
            case Mode::GatewayError:
                return Outcome::failure("get activity failed: gateway",
                                        ardvik::ErrorKind::ServerError, 502);
            case Mode::Unclear:
                return Outcome::failure("get activity failed: the answer names no activity",
                                        ardvik::ErrorKind::Unclear, 200);
            default:
                break;
        }
        if (stored.count(id))
            return Outcome(Result<Activity>::success({"r-" + id, id}), ardvik::ErrorKind::None,
                           200);
        return Outcome::failure("get activity failed: not found", ardvik::ErrorKind::NotFound, 404);
    }

    // Uploads the service is still storing land once their time has come.
    void land() const {
        for (auto it = landing.begin(); it != landing.end();) {
            if (it->second > clock_->Now()) {
                ++it;
                continue;
            }
            ++stored[it->first];
            it = landing.erase(it);
        }
    }
    mutable std::map<std::string, Clock::Steady::time_point> landing;

  private:
    Mode take() const {
        const Mode mode = down ? Mode::NoAnswer : next;
        next = Mode::Answer;
        return mode;
    }
    static Outcome noAnswer() {
        return Outcome::failure("could not reach the Ardvik service: refused",
                                ardvik::ErrorKind::Transport);
    }

    const std::filesystem::path stateFile_;
    const std::shared_ptr<const ManualClock> clock_;
};

// The token is the test's own; sealing it for real would only cost time at every save.
class PlainSealer final : public platform::Sealer {
  public:
    Result<std::string> Seal(std::string_view clear) const override {
        return Result<std::string>::success(std::string(clear));
    }
    Result<std::string> Unseal(std::string_view sealed) const override {
        return Result<std::string>::success(std::string(sealed));
    }
};

class Quiet final : public Outbox {
  public:
    void Log(const std::string& line) override {
        lines.push_back(line);
        if (lines.size() > 300)
            lines.erase(lines.begin());
    }
    void StatusChanged() override {}
    void SignedOut() override {}
    std::vector<std::string> lines;  // the last few, for a failure's message
};

struct Ride {
    std::string id;
    state::Instant start;
    std::uintmax_t size = 0;               // of the whole file
    Clock::Steady::time_point written{};   // when it was created (half of it, when growing)
    std::chrono::hours skew{0};            // its file times against this computer's clock
    std::unique_ptr<GrowingRide> growing;  // while still being written
    bool seen = false;                     // a pass has run since its file appeared
    bool taken = false;  // later than the watermark when first seen: it must go up by itself
};

// A folder in memory where the system has one: the store makes every save durable, which on
// a disk costs more than everything else a sequence does.
std::filesystem::path FastFolder() {
    std::error_code ec;
    if (std::filesystem::is_directory("/dev/shm", ec))
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

class Sequence {
  public:
    explicit Sequence(std::uint64_t seed)
        : random_(seed),
          dir_(FastFolder()),
          clock_(std::make_shared<ManualClock>()),
          stateFile_(dir_ / "state" / "config.json"),
          service_(std::make_shared<FakeService>(stateFile_, clock_)) {
        std::filesystem::create_directories(fitDir());
        auto store = load();
        const auto start = std::chrono::system_clock::to_time_t(clock_->WallNow());
        store->Update([&](state::Config& c) {
            c.Email = "rider@example.com";
            c.Token = "token";
            c.TPVirtualDir = (dir_ / "TPVirtual").string();
            c.TPUserID = kUser;
            c.Initialized = true;
            c.LatestUploaded = state::Instant::FromUnix(start - 86400);
        });
        startProgram();
    }

    // Runs the steps, checking after each; the first failure, or empty text.
    std::string run(int steps) {
        for (int i = 0; i < steps && failure_.empty(); ++i) {
            step();
            check(lastWasPass_);
        }
        if (failure_.empty())
            drain();
        if (failure_.empty() && !service_->violations.empty())
            failure_ = service_->violations.front();
        if (failure_.empty())
            return {};
        std::string text = failure_ + "\nsteps:";
        for (const auto& s : log_)
            text += " " + s;
        text += "\nlast lines:";
        for (const auto& l : out_.lines)
            text += "\n  " + l;
        return text;
    }

  private:
    std::filesystem::path fitDir() const { return dir_ / "TPVirtual" / kUser / "FITFiles"; }
    std::shared_ptr<state::Store> load() {
        return state::Store::Load(stateFile_.string(), std::make_shared<PlainSealer>());
    }
    int pick(int below) { return static_cast<int>(random_() % static_cast<unsigned>(below)); }
    bool chance(int percent) { return pick(100) < percent; }

    DriverSettings settings() const {
        DriverSettings s;
        s.settle = {2s, 5min};
        s.retry = {5s, 10min};
        s.probe = {5s, 10s};
        return s;
    }
    void startProgram() {
        // A ride the state file does not list (recorded while saves failed, then killed) is
        // new to this run, judged again by its first pass.
        const OnDisk disk = ReadDisk(stateFile_);
        for (auto& r : rides_) {
            if (!disk.status.count(r.id))
                r.seen = r.taken = false;
        }
        store_ = load();
        driver_ = std::make_unique<Driver>(store_, service_, clock_, settings(), out_);
        pass();  // the loop's first pass
    }
    void kill() {
        driver_.reset();
        store_.reset();
    }

    void step() {
        lastWasPass_ = false;
        if (!driver_) {
            switch (pick(4)) {
                case 0:
                    newRide();
                    return;
                case 1:
                    storedWatermarkAhead();
                    return;
                default:
                    note("restart");
                    startProgram();
                    lastWasPass_ = true;
                    return;
            }
        }
        const int roll = pick(100);
        if (roll < 16) {
            newRide();
        } else if (roll < 21) {
            finishRide();
        } else if (roll < 33) {
            note("pass");
            pass();
            lastWasPass_ = true;
        } else if (roll < 40) {
            note("settle");
            clock_->Advance(3s);
            pass();
            lastWasPass_ = true;
        } else if (roll < 55) {
            note("upload");
            driver_->UploadNext();
        } else if (roll < 66) {
            failNext();
            driver_->UploadNext();
        } else if (roll < 74) {
            const auto by = std::chrono::seconds(1 + pick(180));
            note("wait" + std::to_string(by.count()) + "s");
            clock_->Advance(by);
            driver_->Dispatch();
        } else if (roll < 76) {
            note("kill");
            kill();
        } else if (roll < 78) {
            killDuringUpload();
        } else if (roll < 80) {
            killWhileStillStoring();
        } else if (roll < 82) {
            stepClock();
        } else if (roll < 84) {
            service_->down = !service_->down;
            note(service_->down ? "service-down" : "service-up");
        } else if (roll < 87) {
            diskFault(!std::filesystem::exists(stateFile_.string() + ".tmp"));
        } else if (roll < 90) {
            note("sync-now");
            driver_->book().syncNow();
            driver_->Dispatch();
        } else if (roll < 93) {
            note("network-back");
            driver_->book().networkBack();
            driver_->Dispatch();
        } else if (roll < 95) {
            note("upload-all");
            driver_->book().askUploadAll();
        } else {
            note("upload-run");
            for (int i = 0; i < 8 && driver_->UploadNext(); ++i) {
            }
        }
    }

    // What the engine's loop does with a pass; the rides it sees for the first time are
    // taken when they start after the watermark.
    void pass() {
        const auto watermark = store_->Snapshot().LatestUploaded;
        for (auto& r : rides_) {
            if (!r.seen) {
                r.seen = true;
                r.taken = r.start > watermark;
            }
        }
        driver_->Pass();
        if (rejudge_) {
            // A watermark set ahead by a wrong clock is outside the rule; the pass brought it
            // back, and from there on the rides later than it are owed.
            rejudge_ = false;
            const auto back = store_->Snapshot().LatestUploaded;
            for (auto& r : rides_)
                r.taken = r.seen && r.start > back;
        }
    }

    void newRide() {
        const std::string id = "ride-" + std::to_string(rides_.size());
        const auto now = std::chrono::system_clock::to_time_t(clock_->WallNow());
        std::int64_t start = now - 60 * (1 + pick(180));
        const int kind = pick(10);
        if (kind == 0)
            start = now + 86400 * (1 + pick(30));  // a recorder's clock set ahead
        else if (kind == 1)
            start = now - 86400 * (2 + pick(30));  // older than the watermark
        ::zorvelin::testing::RideOptions options;
        options.startUnix = start;
        options.seconds = 120;
        options.lapSeconds = 60;
        options.seed = static_cast<std::uint32_t>(rides_.size());
        const std::string bytes = ::zorvelin::testing::SynthesizeRide(options);
        const auto path = fitDir() / (id + ".fit");
        Ride ride;
        ride.id = id;
        ride.start = state::Instant::FromUnix(start);
        ride.size = bytes.size();
        ride.written = clock_->Now();
        ride.skew = chance(15) ? (chance(50) ? 1h : -1h) : std::chrono::hours(0);
        if (chance(25)) {
            // Being copied in: the records written so far already say when it started.
            ride.growing = std::make_unique<GrowingRide>(path, bytes, GrowingRide::Style::Copy);
            ride.growing->step(bytes.size() / 2);
            note("new-growing:" + id);
        } else {
            const auto staged = dir_ / "staged.fit";
            ::zorvelin::testing::WriteFile(staged, bytes);
            std::filesystem::rename(staged, path);
            note("new:" + id);
        }
        stampFile(ride);
        rides_.push_back(std::move(ride));
    }

    // The file's modification time as the engine's calendar stands (the test moves it), or an
    // hour behind or ahead of it: a file written on a computer whose clock is off (a shared
    // folder). A file still being written keeps the engine's time: one that looks old and
    // does not change between two looks is a crashed recorder's to the engine, whatever it is.
    void stampFile(const Ride& ride) {
        const auto skew = ride.growing ? std::chrono::hours(0) : ride.skew;
        const auto t = std::chrono::time_point_cast<std::chrono::nanoseconds>(clock_->WallNow());
        ::zorvelin::testing::SetModificationTime(fitDir() / (ride.id + ".fit"), t - skew);
    }

    void finishRide() {
        for (auto& r : rides_) {
            if (r.growing) {
                r.growing->finish();
                r.growing.reset();
                stampFile(r);
                note("finish:" + r.id);
                return;
            }
        }
    }

    void failNext() {
        static constexpr Mode kFailures[] = {Mode::NoAnswer,     Mode::LostAnswer,  Mode::TryLater,
                                             Mode::TryLaterFor,  Mode::ServerError, Mode::Refused,
                                             Mode::GatewayError, Mode::Unclear};
        static constexpr const char* kNames[] = {"no-answer", "lost-answer", "429", "429-for-120s",
                                                 "500",       "422",         "504", "unclear"};
        const int i = pick(8);
        service_->next = kFailures[i];
        note(std::string("upload-") + kNames[i]);
    }

    // The program dies after the service stored a ride and before the state file said so:
    // the file is as it was before the exchange.
    void killDuringUpload() {
        note("kill-during-upload");
        const std::string before = ::zorvelin::testing::ReadFile(stateFile_);
        driver_->UploadNext();
        kill();
        ::zorvelin::testing::WriteFile(stateFile_, before);
    }

    // The program dies while its upload is still on the way: the service stores it a little
    // later, within the upload's time limit, and the program starts again before then.
    void killWhileStillStoring() {
        note("kill-while-still-storing");
        const std::string before = ::zorvelin::testing::ReadFile(stateFile_);
        service_->next = Mode::StillStoring;
        driver_->UploadNext();
        service_->next = Mode::Answer;
        kill();
        ::zorvelin::testing::WriteFile(stateFile_, before);
    }

    // The computer's clock is set a day back or forward (or put right again).
    void stepClock() {
        const bool back = chance(50);
        note(back ? "clock-a-day-back" : "clock-a-day-forward");
        clock_->StepWall(back ? -std::chrono::hours(24) : std::chrono::hours(24));
        rejudge_ = true;
        // A recorder still writing keeps its file's time with the clock.
        for (const auto& r : rides_) {
            if (r.growing)
                stampFile(r);
        }
    }

    // Saves fail while the temporary file's name is taken by a folder.
    void diskFault(bool on) {
        const std::filesystem::path tmp = stateFile_.string() + ".tmp";
        if (on) {
            std::filesystem::remove(tmp);
            std::filesystem::create_directories(tmp);
        } else {
            std::filesystem::remove_all(tmp);
        }
        note(on ? "disk-fails" : "disk-works");
    }

    // A clock set wrong once put the stored watermark ahead (only while the program is down).
    void storedWatermarkAhead() {
        if (std::filesystem::exists(stateFile_.string() + ".tmp"))
            return;
        note("watermark-ahead");
        rejudge_ = true;
        const auto now = std::chrono::system_clock::to_time_t(clock_->WallNow());
        load()->Update([&](state::Config& c) {
            c.LatestUploaded = state::Instant::FromUnix(now + 86400 * (1 + pick(60)));
        });
    }

    void check(bool afterPass) {
        if (rejudge_)
            return;
        OnDisk disk = ReadDisk(stateFile_);
        for (const auto& id : journalOwed())
            disk.retried.insert(id);  // due whatever the watermark (IsDue)
        const auto wallNow = std::chrono::system_clock::to_time_t(clock_->WallNow());
        // A watermark on disk in the future (its bringing back not saved yet, the clock set
        // back) is brought back again by the next run's first pass, no higher than in memory.
        if (!(state::Instant::FromUnix(wallNow) < disk.watermark))
            expectHeld("the state file", disk.watermark, disk.status, disk.retried);
        if (!store_)
            return;
        const state::Config cfg = store_->Snapshot();
        std::map<std::string, std::string> memory;
        std::set<std::string> retried = journalOwed();
        for (const auto& a : cfg.Activities) {
            memory.emplace(a.ExternalID, a.Status);
            if (a.Status == state::StatusPending && !a.Error.empty())
                retried.insert(a.ExternalID);
        }
        expectHeld("memory", cfg.LatestUploaded, memory, retried);
        const auto now = std::chrono::system_clock::to_time_t(clock_->WallNow());
        if (afterPass && cfg.LatestUploaded > state::Instant::FromUnix(now + 1))
            fail("the watermark is in the future after a pass");
    }

    // The rides the engine's journal notes as owed.
    std::set<std::string> journalOwed() const {
        std::set<std::string> ids;
        const json doc = json::parse(
            ::zorvelin::testing::ReadFile(UploadJournal::PathBeside(stateFile_.string())), nullptr,
            false);
        if (doc.is_object() && doc.contains("rides_owed") && doc["rides_owed"].is_array()) {
            for (const auto& id : doc["rides_owed"])
                ids.insert(id.get<std::string>());
        }
        return ids;
    }

    // Every ride taken and not done is due: later than the watermark, noted as owed, or
    // pending with the error of an attempt, which makes it due whatever the watermark.
    void expectHeld(const char* where, const state::Instant& watermark,
                    const std::map<std::string, std::string>& status,
                    const std::set<std::string>& retried) {
        for (const auto& r : rides_) {
            if (!r.taken)
                continue;
            auto it = status.find(r.id);
            // One the state file does not list yet is new to the next run (see startProgram).
            if (it == status.end() && std::string(where) == "the state file")
                continue;
            const bool done = it != status.end() && (it->second == state::StatusUploaded ||
                                                     it->second == state::StatusFailed);
            if (!done && !retried.count(r.id) && !(watermark < r.start)) {
                fail(std::string("in ") + where + " the watermark " + text(watermark) + " passed " +
                     r.id + ", taken and not done, which starts " + text(r.start));
                return;
            }
        }
    }

    // The service answers, the state file can be saved, every file is whole, and time goes
    // on: everything taken goes up.
    void drain() {
        note("drain");
        if (std::filesystem::exists(stateFile_.string() + ".tmp"))
            diskFault(false);
        service_->down = false;
        service_->next = Mode::Answer;
        for (auto& r : rides_) {
            if (r.growing) {
                r.growing->finish();
                r.growing.reset();
            }
        }
        if (!driver_)
            startProgram();
        // Rounds until one changes nothing: past every retry, probe and settle time each.
        std::string before;
        for (int round = 0; round < 12; ++round) {
            clock_->Advance(11min);
            pass();
            while (driver_->UploadNext()) {
            }
            driver_->Dispatch();
            while (driver_->UploadNext()) {
            }
            std::string now = ::zorvelin::testing::ReadFile(stateFile_);
            if (now == before)
                break;
            before = std::move(now);
        }
        check(true);
        if (!failure_.empty())
            return;
        const state::Config cfg = store_->Snapshot();
        for (const auto& r : rides_) {
            auto a = cfg.ActivityByID(r.id);
            if (!r.taken)
                continue;
            if (!a) {
                fail(r.id + " was taken and is not recorded");
            } else if (a->Status == state::StatusFailed && !service_->refusedOnce.count(r.id)) {
                fail(r.id + " failed, though the service never refused it: " + a->Error.str());
            } else if (a->Status != state::StatusUploaded && a->Status != state::StatusFailed) {
                fail(r.id + " was taken and is still " + a->Status.str() + " " + a->Error.str());
            }
            if (!failure_.empty())
                return;
        }
        for (const auto& a : cfg.Activities) {
            if (a.Status == state::StatusUploaded && !service_->stored.count(a.ExternalID))
                return fail(a.ExternalID + " is recorded as uploaded and is not on the service");
        }
        for (const auto& [id, times] : service_->stored) {
            if (times != 1)
                return fail(id + " reached the service " + std::to_string(times) + " times");
        }
        // A file left half written for the long wait is a crashed recorder's, and is sent as
        // it is; any other is sent whole.
        for (const auto& r : rides_) {
            auto sent = service_->sizes.find(r.id);
            if (sent == service_->sizes.end() || sent->second == r.size)
                continue;
            if (service_->sentAt[r.id] - r.written < settings().settle.stale)
                return fail(r.id + " was sent with " + std::to_string(sent->second) + " of its " +
                            std::to_string(r.size) + " bytes");
        }
    }

    void note(std::string what) { log_.push_back(std::move(what)); }
    void fail(std::string why) {
        if (failure_.empty())
            failure_ = std::move(why);
    }
    static std::string text(const state::Instant& t) {
        auto r = state::FormatRFC3339(t);
        return r.ok() ? r.value : r.error;
    }

    std::mt19937_64 random_;
    TempDir dir_;
    std::shared_ptr<ManualClock> clock_;
    std::filesystem::path stateFile_;
    std::shared_ptr<FakeService> service_;
    Quiet out_;
    std::shared_ptr<state::Store> store_;
    std::unique_ptr<Driver> driver_;  // none while the program is not running
    std::vector<Ride> rides_;
    std::vector<std::string> log_;
    std::string failure_;
    bool lastWasPass_ = false;
    bool rejudge_ = false;  // the stored watermark was set ahead; the next pass brings it back
};

TEST(NoRideStranded, RandomSequencesKeepEveryRideTakenOnItsWay) {
    std::uint64_t first = 20251216;
    int runs = kRuns;
    if (const char* seed = std::getenv("ZORVELIN_PROPERTY_SEED")) {
        first = std::strtoull(seed, nullptr, 10);
        runs = 1;
    }
    if (const char* n = std::getenv("ZORVELIN_PROPERTY_RUNS"))
        runs = std::atoi(n);
    for (int i = 0; i < runs; ++i) {
        const std::uint64_t seed = first + static_cast<std::uint64_t>(i);
        const std::string failure = Sequence(seed).run(kSteps);
        if (!failure.empty()) {
            ADD_FAILURE() << "seed " << seed << " (ZORVELIN_PROPERTY_SEED=" << seed
                          << "): " << failure;
            return;
        }
    }
}

}  // namespace
}  // namespace zorvelin::sync
