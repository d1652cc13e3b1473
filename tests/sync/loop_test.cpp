// The loop: triggers, the timer, Stop, and everything running at once.
#include <condition_variable>
#include <mutex>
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
    startAndSettle();
    writeRide("ride.fit", kOldRide);
    // The pass is held in its "Discovered" line until the triggers are in.
    std::mutex gateMu;
    std::condition_variable gateCv;
    bool inPass = false, open = false;
    onLine = [&](const std::string& line) {
        if (line.rfind("Discovered", 0) != 0)
            return;
        std::unique_lock lock(gateMu);
        inPass = true;
        gateCv.notify_all();
        gateCv.wait(lock, [&] { return open; });
    };

    long before = detail::PassesStarted();
    engine->Trigger();
    {
        std::unique_lock lock(gateMu);
        ASSERT_TRUE(gateCv.wait_for(lock, std::chrono::seconds(20), [&] { return inPass; }));
    }
    for (int i = 0; i < 5; ++i)
        engine->Trigger();
    {
        std::lock_guard lock(gateMu);
        open = true;
    }
    gateCv.notify_all();
    settle();
    EXPECT_EQ(detail::PassesStarted() - before, 2);
}

// An upload that hangs on the service holds up nothing else: new rides are still found and
// recorded by the passes meanwhile, and are uploaded once the service answers again.
TEST_F(Loop, HangingUploadDoesNotHoldUpDiscovery) {
    signIn();
    startAndSettle();
    writeRide("first.fit", future(60));
    stub.setDelay("/app/activities", std::chrono::seconds(3));
    engine->Trigger();
    ASSERT_TRUE(WaitFor([&] { return engine->Status().uploading.count("first") == 1; }));

    writeRide("second.fit", future(120));
    long before = detail::PassesStarted();
    engine->Trigger();
    ASSERT_TRUE(WaitFor([&] { return cfg().ActivityByID("second").has_value(); }));
    EXPECT_GT(detail::PassesStarted(), before);
    EXPECT_EQ(engine->Status().uploading, std::set<std::string>{"first"});  // still held
    EXPECT_EQ(activity("second").Status, "pending");

    stub.clearKnobs();
    ASSERT_TRUE(WaitFor([&] {
        return activity("first").Status == "uploaded" && activity("second").Status == "uploaded";
    }));
    EXPECT_EQ(stub.uploadCount(), 2u);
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
    rewindWatermark();
    auto start = ago(60);
    writeRide("ride.fit", start);
    stub.setDelay("/app/activities", std::chrono::milliseconds(300));
    engine->Trigger();
    ASSERT_TRUE(WaitFor([&] { return logged("Uploading ride ..."); }));
    engine->Stop();
    settle();
    EXPECT_EQ(activity("ride").Status, "uploaded");
    EXPECT_TRUE(logged("Uploaded ride (remote id: " + activity("ride").RemoteID + ")"));
    EXPECT_LE(cfg().LatestUploaded, state::Instant::FromUnix(start));

    long passes = detail::PassesStarted();
    engine->Trigger();  // the loop has ended: nothing runs any more
    writeRide("after.fit", future(120));
    settle();
    EXPECT_EQ(detail::PassesStarted(), passes);

    // The watermark, which the loop moves, follows at the next start.
    startAndSettle();
    EXPECT_EQ(cfg().LatestUploaded, state::Instant::FromUnix(start));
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
    rewindWatermark();
    std::int64_t latest = 0;
    for (int i = 0; i < 6; ++i) {
        latest = ago(100 - i);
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
    // The loop moves the watermark after the last upload is recorded.
    EXPECT_TRUE(WaitFor([&] { return cfg().LatestUploaded == state::Instant::FromUnix(latest); }));
    engine->Stop();
    settle();
    auto c = cfg();
    std::set<std::string> ids;
    for (const auto& a : c.Activities)
        ids.insert(a.ExternalID);
    EXPECT_EQ(ids.size(), 12u);
    EXPECT_EQ(stub.activities().size(), 12u);
}

}  // namespace
}  // namespace zorvelin::sync::testing
