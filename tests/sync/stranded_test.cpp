// No ride stranded: what the engine took for automatic upload goes up, once, whatever the
// service and the state file do meanwhile. The real store, the real client against the
// stand-in, and a clock the tests move where the engine's timing is the point.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file_time.hpp"
#include "fit_writer.hpp"
#include "growing_ride.hpp"
#include "manual_clock.hpp"
#include "sync/exit_guard.hpp"
#include "wait.hpp"
#include "world.hpp"

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::GrowingRide;
using ::zorvelin::testing::ManualClock;
using ::zorvelin::testing::WaitFor;
using namespace std::chrono_literals;

class Stranded : public World {
  protected:
    // The engine's options with the test's clock.
    EngineOptions timed() {
        auto options = quick();
        options.clock = clock;
        return options;
    }
    // Signed in, past the first run, the watermark an hour back.
    void begin(EngineOptions options) {
        signIn();
        startAndSettle(options);
        rewindWatermark();
        clearLines();
    }
    void begin() { begin(timed()); }
    // Moves the engine's clock on, and waits until what it then does has ended.
    void advance(std::chrono::seconds by) {
        clock->Advance(by);
        triggerAndSettle();
    }
    // Seconds from the engine's now to `t`.
    long secondsUntil(std::chrono::system_clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t - clock->WallNow()).count();
    }
    static state::Instant at(std::int64_t unix) { return state::Instant::FromUnix(unix); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

// The service is down; rides B and C arrive together and B gets no answer; the service comes
// back and D arrives. B, C and D all go up, C included, and the watermark only then moves to
// D's start. Meanwhile the program was killed: the state file alone kept C due.
TEST_F(Stranded, ARideWaitingBehindAFailedUploadGoesUp) {
    begin();
    stub.pause();
    const auto b = ago(600), c = ago(540), d = ago(60);
    writeRide("b.fit", b);
    writeRide("c.fit", c);
    triggerAndSettle();
    ASSERT_EQ(count("Upload failed for b: could not reach the Ardvik service: "), 1);
    EXPECT_EQ(activity("c").Status, "pending");
    EXPECT_LT(cfg().LatestUploaded, at(b));

    killAndReload();
    startAndSettle(timed());
    ASSERT_EQ(stub.resume(), "");
    writeRide("d.fit", d);
    advance(5s);  // the next look at the service
    ASSERT_TRUE(WaitFor([&] { return allUploaded({"b", "c", "d"}); }));
    ASSERT_TRUE(WaitFor([&] { return cfg().LatestUploaded == at(d); }));
    expectEachOnce();
}

// A ride being sent is on its way like any other: a pass meanwhile keeps the watermark below
// it, although a later ride is up already. The program is killed before the service's late
// answer arrives; after the start the ride is found on the service, recorded, not sent again.
TEST_F(Stranded, AKillDuringAnUploadWhoseAnswerIsLateLosesNothing) {
    startAndSettle(timed());  // the first run, signed out
    rewindWatermark();
    const auto later = ago(300), earlier = ago(600);
    writeRide("a-later.fit", later);
    writeRide("b-earlier.fit", earlier);
    triggerAndSettle();  // recorded, due, waiting for a sign-in
    engine.reset();
    settle();

    // The next start: the later ride is found on the service (sent by that earlier run), the
    // earlier one is sent, and its answer is held back.
    auto held = stub.addActivity(kEmail, "a-later");
    stub.loseAnswer("/app/activities", 60s, 1);
    signIn();
    makeEngine(timed());
    engine->Start();
    ASSERT_TRUE(WaitFor([&] { return stub.activities().size() == 2; }));
    ASSERT_TRUE(WaitFor([&] { return uploaded("a-later"); }));
    const long passes = detail::PassesStarted();
    engine->Trigger();  // a pass while the upload waits for its answer
    ASSERT_TRUE(
        WaitFor([&] { return detail::PassesStarted() > passes && !engine->Status().passRunning; }));
    EXPECT_EQ(engine->Status().uploading, std::set<std::string>{"b-earlier"});
    EXPECT_LT(cfg().LatestUploaded, at(earlier));

    killAndReload();
    EXPECT_EQ(activity("b-earlier").Status, "pending");
    EXPECT_LT(cfg().LatestUploaded, at(earlier));
    // The killed engine's exchange ends (it can no longer write the state file); the service
    // keeps the ride it stored.
    stub.pause();
    ASSERT_EQ(stub.resume(), "");
    settle();
    startAndSettle(timed());
    // The upload's whole time limit passes before the service is asked about it.
    EXPECT_FALSE(uploaded("b-earlier"));
    advance(20s);
    ASSERT_TRUE(WaitFor([&] { return uploaded("b-earlier"); }));
    EXPECT_EQ(activity("b-earlier").RemoteID, stub.activities()[1].id);
    EXPECT_EQ(activity("a-later").RemoteID, held.id);
    EXPECT_TRUE(
        logged("b-earlier is already on the service (remote id: " + stub.activities()[1].id + ")"));
    EXPECT_EQ(posts(), 1u);
    EXPECT_EQ(stub.activities()[1].uploads, 1);
    ASSERT_TRUE(WaitFor([&] { return cfg().LatestUploaded == at(later); }));
}

// The service takes its time to store an upload; the program is killed while it waits and
// started again at once. The new run does not take the service's "not there" of that moment
// for proof: it waits until the first upload could have landed, then finds it there.
TEST_F(Stranded, AKillDuringASlowUploadWaitsForItToLandAndSendsItOnce) {
    begin();
    stub.setDelay("/app/activities", 2s);
    writeRide("slow.fit", ago(120));
    engine->Trigger();
    ASSERT_TRUE(WaitFor([&] { return posts() == 1; }));  // the service is storing it
    killAndReload();
    startAndSettle(timed());
    EXPECT_TRUE(
        logged("An upload of slow may still be reaching the service; it is looked up "
               "in 20 s"));
    EXPECT_TRUE(stub.requestsTo("/app/activities/slow").empty());
    ASSERT_TRUE(WaitFor([&] { return stub.externalIDs().count("slow") == 1; }));

    advance(20s);
    ASSERT_TRUE(WaitFor([&] { return uploaded("slow"); }));
    EXPECT_EQ(activity("slow").RemoteID, stub.activities()[0].id);
    EXPECT_EQ(posts(), 1u);
    expectEachOnce();
}

// A ride dated a month ahead, once uploaded, leaves the watermark where it was, so the ride
// begun ten minutes ago still goes up by itself. A stored watermark in the future goes back
// to the latest uploaded ride that is not in the future, so a ride recorded after that one
// goes up too.
TEST_F(Stranded, RidesDatedAheadLeaveTheWatermark) {
    begin();
    const auto mark = cfg().LatestUploaded;
    writeRide("ahead.fit", future(86400 * 30));
    triggerAndSettle();
    ASSERT_TRUE(uploaded("ahead"));
    EXPECT_EQ(cfg().LatestUploaded, mark);
    const auto tenMinutes = ago(600);
    writeRide("now.fit", tenMinutes);
    triggerAndSettle();
    ASSERT_TRUE(uploaded("now"));
    ASSERT_TRUE(WaitFor([&] { return cfg().LatestUploaded == at(tenMinutes); }));

    // A clock set wrong once put it a year ahead; a ride finished since waits under it.
    store->Update([](state::Config& c) { c.LatestUploaded = at(future(86400 * 365)); });
    const auto after = ago(300);
    writeRide("after.fit", after);
    clearLines();
    triggerAndSettle();
    ASSERT_TRUE(WaitFor([&] { return uploaded("after"); }));
    const auto all = lines();
    auto moved = std::find_if(all.begin(), all.end(), [](const std::string& l) {
        return l.rfind("The upload watermark ", 0) == 0;
    });
    ASSERT_NE(moved, all.end());
    EXPECT_NE(moved->find(" was in the future; moved it back to " +
                          state::FormatRFC3339(at(tenMinutes)).value),
              std::string::npos)
        << *moved;
    ASSERT_TRUE(WaitFor([&] { return cfg().LatestUploaded == at(after); }));
    expectEachOnce();
}

// While the state file cannot be saved, nothing is sent: the log says why once and the
// status says so. A kill then loses nothing that was sent; once a save works, they go.
TEST_F(Stranded, UploadsWaitWhileTheStateFileCannotBeSaved) {
    begin();
    const std::string blocker = store->Path() + ".tmp";
    std::filesystem::create_directories(blocker);  // the save's temporary file cannot be made
    writeRide("first.fit", ago(120));
    triggerAndSettle();
    EXPECT_EQ(activity("first").Status, "pending");
    EXPECT_EQ(posts(), 0u);
    EXPECT_FALSE(engine->Status().saveProblem.empty());
    EXPECT_EQ(count("Uploads wait until the state file can be saved: "), 1);

    // Killed now: the state file does not know the ride, and the service never saw it.
    killAndReload();
    startAndSettle(timed());
    ASSERT_TRUE(WaitFor([&] { return uploaded("first"); }));

    const std::string blocker2 = store->Path() + ".tmp";
    std::filesystem::create_directories(blocker2);
    writeRide("second.fit", ago(60));
    triggerAndSettle();
    advance(5s);  // the engine tries to save again: still failing
    EXPECT_EQ(posts(), 1u);
    EXPECT_EQ(activity("second").Status, "pending");
    EXPECT_EQ(count("Uploads wait until the state file can be saved: "), 2);  // once per run

    std::filesystem::remove(blocker2);
    advance(5s);
    ASSERT_TRUE(WaitFor([&] { return uploaded("second"); }));
    EXPECT_TRUE(logged("The state file is saved again: uploads go on"));
    EXPECT_EQ(engine->Status().saveProblem, "");
    expectEachOnce();
}

// A look-up proves a ride there only with its record, and not there only with a 404. An
// answer of nothing, an empty ID, another ride's record, a body cut short or an HTML page
// proves neither: the ride is not sent, and is asked again on the service's schedule. Then
// the rides the service holds (their first upload's answer was lost) are recorded with its
// IDs, and only the others are sent.
TEST_F(Stranded, ALookUpThatProvesNothingSendsNothing) {
    begin();
    const std::vector<std::string> bodies = {
        "{}",
        "null",
        R"({"id":"","name":"x"})",
        R"({"id":"someone-else","external_activity_id":"other"})",
        "<html>ok</html>",
        R"({"id":"par)"};
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::string id = "ride" + std::to_string(i);
        writeRide(id + ".fit", kOldRide + static_cast<std::int64_t>(i));
    }
    triggerAndSettle();  // older than the watermark: they wait for the rider
    store->Update([&](state::Config& c) {
        for (std::size_t i = 0; i < bodies.size(); ++i)  // as an older version left them
            c.SetActivityStatus("ride" + std::to_string(i), "failed", "", "lost");
    });
    for (std::size_t i = 0; i < bodies.size(); ++i)
        stub.forceAnswer("/app/activities/ride" + std::to_string(i), 200, bodies[i]);
    stub.forceCutShort("/app/activities/ride5", 200, bodies[5], 100);
    engine->UploadAll();
    settle();
    EXPECT_EQ(posts(), 0u);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        const std::string id = "ride" + std::to_string(i);
        auto a = activity(id);
        EXPECT_EQ(a.Status, "pending") << bodies[i];
        EXPECT_EQ(a.Error.str().rfind("get activity failed: ", 0), 0u)
            << bodies[i] << ": " << a.Error;
        EXPECT_EQ(secondsUntil(engine->Status().retryAt.at(id)), 5) << bodies[i];
    }

    // The first two reached the service before; the service answers plainly again.
    auto held0 = stub.addActivity(kEmail, "ride0");
    auto held1 = stub.addActivity(kEmail, "ride1");
    stub.clearKnobs();
    advance(5s);
    ASSERT_TRUE(WaitFor([&] {
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            if (!uploaded("ride" + std::to_string(i)))
                return false;
        }
        return true;
    }));
    EXPECT_EQ(activity("ride0").RemoteID, held0.id);
    EXPECT_EQ(activity("ride1").RemoteID, held1.id);
    EXPECT_EQ(posts(), bodies.size() - 2);
    for (const auto& a : stub.activities())
        EXPECT_LE(a.uploads, 1) << a.externalID;
}

// One schedule for the service: after no answer it is asked again (the look-up of the first
// waiting ride) after 5 s, then every 10 s; the first answer makes every waiting ride go at
// once, and so does the network coming back.
TEST_F(Stranded, TheServiceIsAskedOnOneScheduleAndEveryWaitingRideGoesOnItsAnswer) {
    begin();
    stub.pause();
    const std::vector<std::string> ids = {"a", "b", "c"};
    for (std::size_t i = 0; i < ids.size(); ++i)
        writeRide(ids[i] + ".fit", ago(600 - static_cast<int>(i) * 10));
    triggerAndSettle();
    auto s = engine->Status();
    EXPECT_TRUE(s.serviceUnreachable);
    ASSERT_TRUE(s.nextServiceTry.has_value());
    EXPECT_EQ(secondsUntil(*s.nextServiceTry), 5);
    for (const auto& id : ids)
        EXPECT_EQ(s.retryAt.at(id), *s.nextServiceTry) << id;

    std::vector<long> waits;
    for (long wait : {5, 9, 9, 9, 9}) {
        advance(std::chrono::seconds(wait - 1));  // not yet
        EXPECT_EQ(secondsUntil(*engine->Status().nextServiceTry), 1) << wait;
        advance(1s);  // asked, no answer
        waits.push_back(secondsUntil(*engine->Status().nextServiceTry));
    }
    EXPECT_EQ(waits, (std::vector<long>{9, 9, 9, 9, 9}));
    EXPECT_EQ(count("Upload failed for "), 1);  // the probes say nothing new

    ASSERT_EQ(stub.resume(), "");
    engine->ProbeNow();  // the system says the network is back
    ASSERT_TRUE(WaitFor([&] { return allUploaded(ids); }));
    settle();
    EXPECT_FALSE(engine->Status().serviceUnreachable);
    EXPECT_TRUE(engine->Status().retryAt.empty());
    EXPECT_TRUE(logged("The Ardvik service answers again: the waiting rides go up"));
    expectEachOnce();
}

// "Try later" is about one ride: it waits the time the answer names (up to the cap) while the
// others go on, and keeps that time when the service answers again after an outage.
TEST_F(Stranded, TryLaterKeepsItsRidesOwnTime) {
    auto options = timed();
    options.retryCap = 30min;
    begin(options);
    stub.forceTryLater("/app/activities", 429, "120", 1);
    writeRide("x.fit", ago(600));
    writeRide("y.fit", ago(500));
    triggerAndSettle();
    EXPECT_TRUE(uploaded("y"));
    EXPECT_EQ(activity("x").Status, "pending");
    EXPECT_EQ(secondsUntil(engine->Status().retryAt.at("x")), 120);
    EXPECT_LT(cfg().LatestUploaded, activity("x").StartTime);

    // An outage meanwhile: the service's answer to another ride does not make x due.
    stub.pause();
    writeRide("z.fit", ago(400));
    triggerAndSettle();
    ASSERT_EQ(stub.resume(), "");
    advance(5s);
    ASSERT_TRUE(WaitFor([&] { return uploaded("z"); }));
    EXPECT_EQ(activity("x").Status, "pending");
    EXPECT_EQ(posts(), 3u);  // x, y, z: x not again
    advance(116s);
    ASSERT_TRUE(WaitFor([&] { return uploaded("x"); }));
    expectEachOnce();

    // A Retry-After longer than the cap waits the cap.
    stub.forceTryLater("/app/activities", 429, "86400", 1);
    writeRide("w.fit", ago(300));
    triggerAndSettle();
    EXPECT_EQ(secondsUntil(engine->Status().retryAt.at("w")), 30 * 60);
}

// A server error is the service's trouble, not the ride's: the ride waits for the service's
// return on its one schedule (25 seconds of 500s fail nothing), and is failed only when the
// service has answered it with nothing but server errors for half an hour. One that works
// when the service is back goes up with the others.
TEST_F(Stranded, AServerErrorWaitsForTheServiceAndFailsARideOnlyAfterHalfAnHour) {
    begin();
    stub.forceAnswer("/app/activities*", 500, "oops", "text/plain");
    writeRide("r.fit", ago(600));
    triggerAndSettle();
    EXPECT_EQ(activity("r").Status, "pending");
    EXPECT_EQ(activity("r").Error, "upload failed: oops");
    auto s = engine->Status();
    EXPECT_TRUE(s.serviceUnreachable);
    EXPECT_TRUE(s.serviceErrors);
    EXPECT_EQ(secondsUntil(*s.nextServiceTry), 5);
    advance(5s);   // asked: 500
    advance(10s);  // and again
    advance(10s);  // 25 s of server errors
    EXPECT_EQ(activity("r").Status, "pending");
    EXPECT_EQ(posts(), 1u);
    EXPECT_GE(count("Upload failed for r: "), 1);

    advance(30min);  // the next answer, still a server error, is half an hour after the first
    EXPECT_EQ(activity("r").Status, "failed");
    EXPECT_NE(
        activity("r").Error.str().find("oops (the service has answered it with errors only for "
                                       "30 minutes)"),
        std::string::npos)
        << activity("r").Error;
    EXPECT_EQ(posts(), 1u);
    EXPECT_GE(count("Upload failed for r: "), 2);  // the last failure is told too

    // Server errors for a while, then the service is back: every waiting ride goes.
    stub.clearKnobs();
    stub.forceAnswer("/app/activities", 503, "busy", "text/plain", 1);
    writeRide("s.fit", ago(300));
    writeRide("t.fit", ago(200));
    triggerAndSettle();
    EXPECT_FALSE(uploaded("s"));
    for (int i = 0; i < 6 && !allUploaded({"s", "t"}); ++i)
        advance(5s);  // the service's schedule: asked again within 10 s each time
    EXPECT_TRUE(allUploaded({"s", "t"}));
    expectEachOnce();
}

// A file from the past that its header says is incomplete (a recorder that crashed) is
// taken once the engine has seen it unchanged for the settle time; a recent one, or one dated
// in the future, only after the engine has seen it unchanged for the long wait.
TEST_F(Stranded, AFileFromThePastIsSettledByWhatTheEngineSaw) {
    auto bytes = [](std::int64_t start) {
        ::zorvelin::testing::RideOptions ride;
        ride.startUnix = start;
        ride.seconds = 600;
        return ::zorvelin::testing::SynthesizeRide(ride);
    };
    const auto now = std::chrono::time_point_cast<std::chrono::nanoseconds>(clock->WallNow());
    struct Case {
        std::string id;
        std::chrono::nanoseconds modifiedAgo;
        bool fromThePast;
    } cases[] = {{"yesterday", 24h, true},
                 {"ten-minutes", 10min, true},
                 {"four-minutes", 4min, false},
                 {"ahead", -1h, false}};
    std::vector<std::unique_ptr<GrowingRide>> files;
    for (const auto& c : cases) {
        const auto path = std::filesystem::path(fitDir()) / (c.id + ".fit");
        files.push_back(
            std::make_unique<GrowingRide>(path, bytes(kOldRide), GrowingRide::Style::Recorder));
        files.back()->step(2000);
        ASSERT_TRUE(::zorvelin::testing::SetModificationTime(path, now - c.modifiedAgo));
    }
    writeRide("complete.fit", kOldRide + 3600);
    auto options = timed();
    options.settle = 2s;
    startAndSettle(options);  // the first start: every ride there is listed once settled
    for (const auto& c : cases)
        EXPECT_FALSE(cfg().ActivityByID(c.id).has_value()) << c.id << ": seen once only";
    EXPECT_FALSE(cfg().ActivityByID("complete").has_value());
    advance(2s);
    EXPECT_TRUE(cfg().ActivityByID("complete").has_value());
    for (const auto& c : cases)
        EXPECT_EQ(cfg().ActivityByID(c.id).has_value(), c.fromThePast) << c.id;
    advance(4min + 57s);  // seen unchanged for five minutes less a second
    EXPECT_FALSE(cfg().ActivityByID("four-minutes").has_value());
    advance(1s);
    EXPECT_TRUE(cfg().ActivityByID("four-minutes").has_value());
    EXPECT_TRUE(cfg().ActivityByID("ahead").has_value());
}

// A ride written in pieces while the computer's clock runs an hour ahead of the file times (a
// shared folder, or a clock set wrong): the file looks an hour old at every look, but the
// engine saw it grow, so it is taken only once it is whole and settled, and the service gets
// every byte.
TEST_F(Stranded, ARideWrittenWhileTheClockRunsAheadIsSentWhole) {
    auto options = timed();
    options.settle = 2s;
    begin(options);
    ::zorvelin::testing::RideOptions ride;
    ride.startUnix = ago(600);
    ride.seconds = 1800;
    const std::string whole = ::zorvelin::testing::SynthesizeRide(ride);
    const auto path = std::filesystem::path(fitDir()) / "skewed.fit";
    GrowingRide file(path, whole, GrowingRide::Style::Recorder);
    auto anHourOld = [&] {
        const auto t = std::chrono::time_point_cast<std::chrono::nanoseconds>(clock->WallNow());
        ASSERT_TRUE(::zorvelin::testing::SetModificationTime(path, t - 1h));
    };
    while (file.step(whole.size() / 8 + 1)) {
        anHourOld();
        advance(1s);
        EXPECT_FALSE(cfg().ActivityByID("skewed").has_value());
    }
    file.finish();
    anHourOld();
    advance(1s);
    advance(2s);
    ASSERT_TRUE(WaitFor([&] { return uploaded("skewed"); }));
    auto held = stub.activities();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].content.size(), whole.size());
    EXPECT_EQ(held[0].content, whole);
}

// Callbacks run with no engine lock held: each may call back into the engine. "Re-upload"
// presses wait in the upload queue, one upload at a time, shown as being uploaded at once.
TEST_F(Stranded, CallbacksMayCallTheEngineAndReUploadsQueue) {
    const std::vector<std::string> ids = {"a", "b", "c", "d"};
    for (std::size_t i = 0; i < ids.size(); ++i)
        writeRide(ids[i] + ".fit", kOldRide + static_cast<std::int64_t>(i));
    signIn();
    makeEngine(timed());
    std::atomic<int> statusCalls{0};
    engine->SetOnStatus([&] {
        ++statusCalls;
        (void)engine->Status();
        engine->SetOnSignedOut([] {});
    });
    onLine = [&](const std::string&) {
        (void)engine->Status();
        engine->Trigger();
    };
    engine->Start();
    settle();
    stub.setDelay("/app/activities", 300ms);
    engine->UploadOne("a");
    ASSERT_TRUE(WaitFor([&] { return stub.activeRequests() == 1; }));  // a is being sent
    for (const char* id : {"b", "c", "d"})
        engine->UploadOne(id);
    EXPECT_EQ(engine->Status().uploading, std::set<std::string>(ids.begin(), ids.end()));
    int most = 0;
    ASSERT_TRUE(WaitFor([&] {
        most = std::max(most, stub.activeRequests());
        return allUploaded(ids);
    }));
    settle();
    EXPECT_LE(most, 1);
    EXPECT_GT(statusCalls.load(), 0);
    EXPECT_TRUE(engine->Status().uploading.empty());
    // The rider's latest press goes to the front of the queue.
    std::vector<std::string> order;
    for (const auto& a : stub.activities())
        order.push_back(a.externalID);
    EXPECT_EQ(order, (std::vector<std::string>{"a", "d", "c", "b"}));
    expectEachOnce();
}

}  // namespace
}  // namespace zorvelin::sync::testing
