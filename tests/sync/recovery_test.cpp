// Every ride reaches the account once: files still being written, redirects, a service that
// asks to come back later, answers that never arrive, repeated "Upload all", and a service
// that ends the session.
#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fit_writer.hpp"
#include "growing_ride.hpp"
#include "sync/exit_guard.hpp"
#include "wait.hpp"
#include "world.hpp"

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::GrowingRide;
using ::zorvelin::testing::RideOptions;
using ::zorvelin::testing::SynthesizeRide;
using ::zorvelin::testing::WaitFor;
using namespace std::chrono_literals;

std::string RideBytes(std::int64_t startUnix, int seconds = 600) {
    RideOptions ride;
    ride.startUnix = startUnix;
    ride.seconds = seconds;
    ride.lapSeconds = 60;
    return SynthesizeRide(ride);
}

class Recovery : public World {
  protected:
    // Signed in, past the first run, the watermark an hour back.
    void begin(EngineOptions options) {
        signIn();
        startAndSettle(options);
        rewindWatermark();
        clearLines();
    }
    void useClientTimeout(std::chrono::milliseconds limit) {
        client = std::make_shared<ardvik::Client>(ardvik::ClientSettings{stub.origin(), limit, ""});
    }
};

// A file grown in steps over several passes is taken up once it is whole and has settled, and
// sent once, with the bytes of the finished file: as a recorder writes it (the header is fixed
// up last) and as a copy writes it (the header is right from the start).
TEST_F(Recovery, FileGrownInStepsIsUploadedOnceWhole) {
    auto options = quick();
    options.settle = 300ms;
    begin(options);
    for (auto style : {GrowingRide::Style::Recorder, GrowingRide::Style::Copy}) {
        const std::string id = style == GrowingRide::Style::Recorder ? "recorded" : "copied";
        const auto start = ago(style == GrowingRide::Style::Recorder ? 1800 : 1700);
        GrowingRide ride(std::filesystem::path(fitDir()) / (id + ".fit"), RideBytes(start), style);
        while (ride.step(ride.finalBytes().size() / 5)) {
            triggerAndSettle();  // a pass between two writes, as a watcher would ask for
            EXPECT_FALSE(cfg().ActivityByID(id).has_value()) << id;
        }
        triggerAndSettle();
        EXPECT_FALSE(cfg().ActivityByID(id).has_value()) << id << ": one byte short";
        ride.finish();
        engine->Trigger();
        ASSERT_TRUE(WaitFor([&] { return uploaded(id); })) << id;
        auto held = stub.activities();
        auto it = std::find_if(held.begin(), held.end(),
                               [&](const auto& a) { return a.externalID == id; });
        ASSERT_NE(it, held.end());
        EXPECT_EQ(it->content, ride.finalBytes()) << id;
        EXPECT_EQ(activity(id).StartTime, state::Instant::FromUnix(start)) << id;
    }
    triggerAndSettle();
    EXPECT_EQ(posts(), 2u);
    expectEachOnce();
}

// A ride still being written when a later ride goes up keeps the watermark below it, so it
// is uploaded by itself once it settles, also by the next run of the program.
TEST_F(Recovery, RideStillBeingWrittenIsNotOvertakenByALaterOne) {
    begin(quick());
    const auto earlierStart = ago(1200);
    GrowingRide earlier(std::filesystem::path(fitDir()) / "earlier.fit", RideBytes(earlierStart),
                        GrowingRide::Style::Recorder);
    earlier.step(500);
    const auto laterStart = ago(600);
    writeRide("later.fit", laterStart);
    triggerAndSettle();
    ASSERT_TRUE(uploaded("later"));
    EXPECT_LT(cfg().LatestUploaded, state::Instant::FromUnix(earlierStart));

    engine.reset();  // the program ends before the earlier ride is complete
    settle();
    earlier.finish();
    startAndSettle();
    ASSERT_TRUE(WaitFor([&] { return uploaded("earlier"); }));
    ASSERT_TRUE(
        WaitFor([&] { return cfg().LatestUploaded == state::Instant::FromUnix(laterStart); }));
    expectEachOnce();
}

// The settle time counts from the last change: a complete file that is written to again
// waits for a full settle time after that write.
TEST_F(Recovery, CompleteFileStillChangingWaits) {
    auto options = quick();
    options.settle = 1h;  // never within this test
    begin(options);
    writeRide("ride.fit", ago(60));
    triggerAndSettle();
    triggerAndSettle();
    EXPECT_FALSE(cfg().ActivityByID("ride").has_value());
    EXPECT_EQ(posts(), 0u);
}

// A 302 to the upload would be repeated as a GET and answered by some page: it is a failure,
// the service holds nothing, and it is not retried by itself.
TEST_F(Recovery, RedirectedUploadFailsAndTheServiceHoldsNothing) {
    begin(quick());
    stub.forceRedirect("/app/activities", 302, "/activities/welcome");
    writeRide("ride.fit", ago(60));
    triggerAndSettle();
    auto a = activity("ride");
    EXPECT_EQ(a.Status, "failed");
    EXPECT_EQ(a.Error.str().rfind("upload failed: the service redirected (302) to ", 0), 0u)
        << a.Error;
    EXPECT_TRUE(stub.activities().empty());
    EXPECT_TRUE(stub.requestsTo("/activities/welcome").empty());
    triggerAndSettle();
    EXPECT_EQ(posts(), 1u);
}

// "Try later" waits for its retry time, which a pass does not cut short; "Sync now" does. The
// service may have stored the upload before it answered, so it is looked up first.
TEST_F(Recovery, TryLaterWaitsAndSyncNowTriesAtOnce) {
    auto options = quick();
    options.retryFirst = 1h;
    options.retryCap = 2h;
    begin(options);
    const auto first = ago(900);     // each ride later than the one before
    for (int status : {408, 429}) {  // later rides start later
        const std::string id = "ride" + std::to_string(status);
        stub.forceAnswer("/app/activities", status, "", "text/plain", 1);
        writeRide(id + ".fit", first + status);
        triggerAndSettle();
        auto a = activity(id);
        EXPECT_EQ(a.Status, "pending") << status;
        EXPECT_EQ(a.Error, "upload failed: the service answered HTTP status " +
                               std::to_string(status) + " with no message");
        auto status_ = engine->Status();
        ASSERT_EQ(status_.retryAt.count(id), 1u) << status;
        EXPECT_GT(status_.retryAt.at(id), std::chrono::system_clock::now() + 50min);

        stub.clearRequests();
        triggerAndSettle();
        EXPECT_TRUE(stub.requests().empty()) << status;  // waits for its time

        long passes = detail::PassesStarted();
        engine->SyncNow();
        ASSERT_TRUE(WaitFor([&] { return detail::PassesStarted() > passes; }));
        settle();
        EXPECT_TRUE(uploaded(id)) << status;
        auto sent = stub.requests();
        ASSERT_EQ(sent.size(), 2u) << status;
        EXPECT_EQ(sent[0].method, "GET");  // looked up first: not there
        EXPECT_EQ(sent[1].method, "POST");
    }
    expectEachOnce();
}

// A ride waiting to be retried holds the watermark below its start while a later ride goes
// up, so it stays due, also for the next run of the program.
TEST_F(Recovery, WaitingRideHoldsTheWatermarkWhenALaterRideGoesUp) {
    auto options = quick();
    options.retryFirst = 1h;
    options.retryCap = 1h;
    begin(options);
    stub.forceAnswer("/app/activities", 429, "busy", "text/plain", 1);
    writeRide("early.fit", ago(600));
    triggerAndSettle();
    ASSERT_EQ(activity("early").Error, "upload failed: busy");
    writeRide("late.fit", ago(300));
    triggerAndSettle();
    ASSERT_TRUE(uploaded("late"));
    EXPECT_LT(cfg().LatestUploaded, activity("early").StartTime);

    engine.reset();  // the program ends while the early ride waits for its retry time
    settle();
    startAndSettle(options);
    ASSERT_TRUE(WaitFor([&] { return uploaded("early"); }));
    ASSERT_TRUE(WaitFor([&] { return cfg().LatestUploaded == activity("late").StartTime; }));
    expectEachOnce();
}

// The service stores the upload but its answer never arrives (the client gives up): the ride
// is retried, found by the look-up, recorded with the service's ID, and not sent again.
TEST_F(Recovery, LostAnswerIsLookedUpNotSentAgain) {
    useClientTimeout(700ms);
    auto options = quick();
    options.retryFirst = 100ms;
    begin(options);
    stub.loseAnswer("/app/activities", 3s, 1);
    writeRide("ride.fit", ago(60));
    engine->Trigger();
    ASSERT_TRUE(WaitFor([&] { return uploaded("ride"); })) << ::testing::PrintToString(lines());
    ASSERT_EQ(stub.activities().size(), 1u);
    EXPECT_EQ(activity("ride").RemoteID, stub.activities()[0].id);
    EXPECT_EQ(posts(), 1u);
    EXPECT_TRUE(
        logged("ride is already on the service (remote id: " + stub.activities()[0].id + ")"));
    expectEachOnce();
}

// The program ended between the service storing a ride and the state file saying so: after
// the start, the pending ride is looked up first and recorded, not sent again. The same for a
// failed ride that "Upload all pending" takes up; "Re-upload" sends as asked.
TEST_F(Recovery, RideAlreadyOnTheServiceAfterARestartIsNotSentAgain) {
    writeRide("pending.fit", ago(600));
    writeRide("failed.fit", ago(700));
    writeRide("fresh.fit", ago(800));
    startAndSettle();  // an earlier run: records them, signed out
    store->Update([](state::Config& c) {
        c.SetActivityStatus("failed", "failed", "", "could not reach the Ardvik service: reset");
    });
    engine.reset();
    settle();
    auto pending = stub.addActivity(kEmail, "pending");
    auto failed = stub.addActivity(kEmail, "failed");
    rewindWatermark(900);  // all three are due now

    signIn();
    startAndSettle();
    ASSERT_TRUE(WaitFor([&] { return uploaded("pending") && uploaded("fresh"); }));
    EXPECT_EQ(activity("pending").RemoteID, pending.id);
    EXPECT_EQ(activity("failed").Status, "failed");  // never retried by itself

    engine->UploadAll();
    settle();
    EXPECT_EQ(activity("failed").Status, "uploaded");
    EXPECT_EQ(activity("failed").RemoteID, failed.id);
    auto sent = stub.requestsTo("/app/activities");
    ASSERT_EQ(sent.size(), 1u);  // only "fresh", which nobody had sent
    EXPECT_NE(sent[0].body.find("fresh"), std::string::npos);

    engine->UploadOne("failed");
    settle();
    EXPECT_EQ(posts(), 2u);
}

// Two presses of "Upload all pending", a "Re-upload" and a pass, all at once: each ride goes
// up once.
TEST_F(Recovery, RepeatedUploadAllSendsEachRideOnce) {
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back("old" + std::to_string(i));
        writeRide(ids.back() + ".fit", kOldRide + i * 60);
    }
    begin(quick());  // all four older than the watermark: they wait for "Upload all pending"
    stub.setDelay("/app/activities", 150ms);
    writeRide("new.fit", ago(60));
    ids.push_back("new");
    engine->Trigger();
    engine->UploadAll();
    engine->UploadAll();
    ASSERT_TRUE(WaitFor([&] { return engine->Status().uploading.count("old0") == 1; }));
    engine->UploadOne("old0");  // being uploaded: skipped until that upload ends
    engine->UploadAll();
    settle();
    EXPECT_TRUE(allUploaded(ids));
    EXPECT_EQ(posts(), ids.size());
    expectEachOnce();
    EXPECT_FALSE(engine->Status().uploadAllRunning);
}

// A 401 to the look-up before an upload, or to the upload, means the token no longer works:
// it is forgotten (the e-mail stays, as "Log out" leaves it), the shell is told once, the
// rides stay pending as they were, and after the next sign-in they go up.
TEST_F(Recovery, UnauthorizedSignsOutKeepsRidesPendingAndASignInUploadsThem) {
    writeRide("earlier.fit", ago(500));
    startAndSettle();  // an earlier run, signed out: the ride is looked up before it is sent
    engine.reset();
    settle();
    rewindWatermark();
    signIn();
    stub.revokeToken(cfg().Token);
    std::atomic<int> told{0};
    makeEngine(quick());
    engine->SetOnSignedOut([&] { ++told; });
    engine->Start();
    settle();
    const std::string endedLine =
        "The Ardvik service ended the session: sign in again to upload the waiting rides";

    // The look-up is refused.
    EXPECT_TRUE(cfg().Token.empty());
    EXPECT_EQ(cfg().Email, kEmail);
    EXPECT_EQ(told.load(), 1);
    EXPECT_EQ(activity("earlier").Status, "pending");
    EXPECT_EQ(activity("earlier").Error, "");
    EXPECT_TRUE(logged(endedLine));
    EXPECT_EQ(posts(), 0u);

    signIn();
    engine->SyncNow();
    ASSERT_TRUE(WaitFor([&] { return uploaded("earlier"); }));
    settle();

    // The upload is refused.
    stub.revokeToken(cfg().Token);
    writeRide("now.fit", ago(400));
    triggerAndSettle();
    EXPECT_TRUE(cfg().Token.empty());
    EXPECT_EQ(told.load(), 2);
    EXPECT_EQ(activity("now").Status, "pending");
    EXPECT_EQ(activity("now").Error, "");
    EXPECT_EQ(stub.activities().size(), 1u);

    // Signed out, the passes say nothing and send nothing.
    const auto sent = stub.requests().size();
    triggerAndSettle();
    EXPECT_EQ(stub.requests().size(), sent);

    signIn();
    engine->SyncNow();
    ASSERT_TRUE(WaitFor([&] { return uploaded("now"); }));
    EXPECT_EQ(told.load(), 2);
    expectEachOnce();
}

}  // namespace
}  // namespace zorvelin::sync::testing
