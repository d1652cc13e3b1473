// The loop: triggers, the timer, Stop, and everything running at once.
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sync/exit_guard.hpp"
#include "wait.hpp"
#include "world.hpp"

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::WaitFor;
using Loop = World;

// Requests made while a pass runs leave one waiting request: exactly one more pass follows.
TEST_F(Loop, SeveralTriggersDuringOneLongPassGiveExactlyOneMorePass) {
    signIn();
    startAndSettle();
    writeRide("ride.fit", future(60));
    stub.holdForever("/app/activities");  // the pass hangs in its upload

    long before = detail::PassesStarted();
    engine->Trigger();
    ASSERT_TRUE(WaitFor([&] { return stub.requestsTo("/app/activities").size() == 1; }));
    for (int i = 0; i < 5; ++i)
        engine->Trigger();
    stub.stop();  // ends the held upload with a transport error: the pass goes on to its end
    settle();
    EXPECT_EQ(detail::PassesStarted() - before, 2);
    EXPECT_EQ(activity("ride").Status, "failed");
}

TEST_F(Loop, TriggerBeforeStartAsksForOneMorePassAndStopBeforeStartIsIgnored) {
    makeEngine();
    engine->Stop();  // before Start: does nothing
    long before = detail::PassesStarted();
    engine->Trigger();
    engine->Trigger();
    engine->Start();
    engine->Start();  // later calls do nothing
    settle();
    EXPECT_EQ(detail::PassesStarted() - before, 2);
}

TEST_F(Loop, TimerKeepsPassing) {
    startAndSettle(std::chrono::milliseconds(20));
    long before = detail::PassesStarted();
    ASSERT_TRUE(WaitFor([&] { return detail::PassesStarted() - before >= 3; }));
    writeRide("late.fit", kOldRide);
    ASSERT_TRUE(WaitFor([&] { return cfg().ActivityByID("late").has_value(); }));
}

// Stop does not cut a pass short: its upload ends and is recorded, then the loop ends.
TEST_F(Loop, StopDuringAnUploadLetsItFinish) {
    signIn();
    startAndSettle();
    auto start = future(60);
    writeRide("ride.fit", start);
    stub.setDelay("/app/activities", std::chrono::milliseconds(300));
    engine->Trigger();
    ASSERT_TRUE(WaitFor([&] { return logged("Uploading ride ..."); }));
    engine->Stop();
    settle();
    EXPECT_EQ(activity("ride").Status, "uploaded");
    EXPECT_EQ(cfg().LatestUploaded, state::Instant::FromUnix(start));
    EXPECT_TRUE(logged("Uploaded ride (remote id: " + activity("ride").RemoteID + ")"));

    long passes = detail::PassesStarted();
    engine->Trigger();  // the loop has ended: nothing runs any more
    writeRide("after.fit", future(120));
    settle();
    EXPECT_EQ(detail::PassesStarted(), passes);
}

// Workers are not waited for: with the engine gone, a worker's upload still ends and is
// recorded in the store; its log lines are no longer delivered.
TEST_F(Loop, WorkerOutlivesTheEngineAndItsOutcomeIsKept) {
    writeRide("ride.fit", kOldRide);
    signIn();
    startAndSettle();
    stub.setDelay("/app/activities", std::chrono::milliseconds(300));
    engine->UploadOne("ride");
    ASSERT_TRUE(WaitFor([&] { return logged("Uploading ride ..."); }));
    engine->Stop();
    engine.reset();  // returns at once
    EXPECT_EQ(activity("ride").Status, "pending");
    settle();
    EXPECT_EQ(activity("ride").Status, "uploaded");
    EXPECT_FALSE(logged("Uploaded ride (remote id: " + activity("ride").RemoteID + ")"));
}

// A pass on a short timer, repeated triggers from several threads, two "upload all" and some
// single uploads, all at once: every ride ends uploaded once in the list, none is lost, and
// the watermark ends at the latest start time.
TEST_F(Loop, PassesUploadAllAndTriggersAtOnce) {
    for (int i = 0; i < 6; ++i)
        writeRide("old" + std::to_string(i) + ".fit", kOldRide + i);
    signIn();
    startAndSettle(std::chrono::milliseconds(15));
    std::int64_t latest = 0;
    for (int i = 0; i < 6; ++i) {
        latest = future(100 + i);
        writeRide("new" + std::to_string(i) + ".fit", latest);
    }

    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&] {
            for (int i = 0; i < 20; ++i)
                engine->Trigger();
        });
    }
    callers.emplace_back([&] {
        engine->UploadAll();
        engine->UploadOne("old0");
        engine->UploadAll();
        engine->UploadOne("new0");
    });
    for (auto& t : callers)
        t.join();

    ASSERT_TRUE(WaitFor([&] {
        auto c = cfg();
        if (c.Activities.size() != 12)
            return false;
        for (const auto& a : c.Activities) {
            if (a.Status != "uploaded")
                return false;
        }
        return true;
    }));
    engine->Stop();
    settle();
    auto c = cfg();
    std::set<std::string> ids;
    for (const auto& a : c.Activities)
        ids.insert(a.ExternalID);
    EXPECT_EQ(ids.size(), 12u);
    EXPECT_EQ(c.LatestUploaded, state::Instant::FromUnix(latest));
    EXPECT_EQ(stub.activities().size(), 12u);
}

}  // namespace
}  // namespace zorvelin::sync::testing
