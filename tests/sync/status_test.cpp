// What the engine reports of its work: passes, uploads in flight, batches, last checked.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "wait.hpp"
#include "world.hpp"

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::WaitFor;

class Status : public World {
  protected:
    // Collects every status the callback saw, read inside the callback itself.
    void watch() {
        engine->SetOnStatus([this] {
            auto now = engine->Status();
            std::lock_guard lock(seenMu_);
            seen_.push_back(now);
        });
    }
    std::vector<EngineStatus> seen() {
        std::lock_guard lock(seenMu_);
        return seen_;
    }
    bool sawBatch(int done, int total) {
        auto all = seen();
        return std::any_of(all.begin(), all.end(), [&](const EngineStatus& s) {
            return s.batchDone == done && s.batchTotal == total;
        });
    }

  private:
    std::mutex seenMu_;
    std::vector<EngineStatus> seen_;
};

TEST_F(Status, APassSetsLastCheckedAndEndsIdle) {
    makeEngine();
    EXPECT_EQ(engine->Status(), EngineStatus{});  // nothing has run yet
    watch();
    auto before = std::chrono::system_clock::now();
    engine->Start();
    settle();
    auto after = std::chrono::system_clock::now();

    auto s = engine->Status();
    ASSERT_TRUE(s.lastChecked.has_value());
    EXPECT_LE(before, *s.lastChecked);
    EXPECT_LE(*s.lastChecked, after);
    EXPECT_FALSE(s.passRunning);
    EXPECT_EQ(s.batchTotal, 0);
    EXPECT_TRUE(s.uploading.empty());
    auto all = seen();
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [](const EngineStatus& e) { return e.passRunning; }));
}

// A ride held in its upload shows as uploading, counted in its pass's batch; once it ends
// the batch is gone and nothing is uploading.
TEST_F(Status, UploadInFlightAndThePassBatch) {
    signIn();
    startAndSettle();
    watch();
    writeRide("ride.fit", future(60));
    stub.holdForever("/app/activities");
    engine->Trigger();
    ASSERT_TRUE(WaitFor([&] { return engine->Status().uploading.count("ride") == 1; }));
    auto held = engine->Status();
    EXPECT_EQ(held.batchTotal, 1);
    EXPECT_EQ(held.batchDone, 0);
    EXPECT_FALSE(held.uploadAllRunning);

    stub.stop();  // the held upload ends with an error
    settle();
    auto s = engine->Status();
    EXPECT_TRUE(s.uploading.empty());
    EXPECT_EQ(s.batchTotal, 0);
    EXPECT_EQ(s.batchDone, 0);
    EXPECT_TRUE(sawBatch(1, 1));
}

// A ride handed to UploadOne shows as uploading when the call returns, and the status
// callback has said so; a second call while it is held sends nothing more. The claim ends with
// the worker, also when the ride is unknown or the rider is signed out.
TEST_F(Status, UploadOneClaimsTheRideBeforeItReturns) {
    writeRide("a.fit", kOldRide);
    startAndSettle();
    watch();
    for (const char* id : {"nope", "a"}) {
        engine->UploadOne(id);
        settle();
        EXPECT_TRUE(engine->Status().uploading.empty()) << id;
    }
    EXPECT_EQ(lines().back(), "Not logged in — cannot upload a");
    EXPECT_FALSE(logged("Not logged in — cannot upload nope"));

    signIn();
    stub.holdForever("/app/activities");
    engine->UploadOne("a");
    EXPECT_EQ(engine->Status().uploading, std::set<std::string>{"a"});
    auto all = seen();
    EXPECT_TRUE(std::any_of(all.begin(), all.end(),
                            [](const EngineStatus& e) { return e.uploading.count("a") == 1; }));
    engine->UploadOne("a");  // already being uploaded: nothing
    ASSERT_TRUE(WaitFor([&] { return stub.requestsTo("/app/activities").size() == 1; }));

    stub.stop();  // the held upload ends without an answer
    settle();
    // Still the rider's upload: it waits for the service, and is sent when it is back.
    EXPECT_EQ(engine->Status().uploading, std::set<std::string>{"a"});
    EXPECT_TRUE(engine->Status().serviceUnreachable);
    EXPECT_EQ(stub.requestsTo("/app/activities").size(), 1u);
    EXPECT_EQ(activity("a").Status, "pending");
}

TEST_F(Status, UploadAllCountsItsBatch) {
    writeRide("a.fit", kOldRide);
    writeRide("b.fit", kOldRide + 60);
    signIn();
    startAndSettle();  // both older than the watermark: they wait for "Upload all pending"
    watch();
    stub.setDelay("/app/activities", std::chrono::milliseconds(200));
    engine->UploadAll();
    ASSERT_TRUE(WaitFor([&] { return engine->Status().uploadAllRunning; }));
    settle();
    auto s = engine->Status();
    EXPECT_FALSE(s.uploadAllRunning);
    EXPECT_EQ(s.batchTotal, 0);
    EXPECT_TRUE(sawBatch(0, 2));
    EXPECT_TRUE(sawBatch(1, 2));
    EXPECT_TRUE(sawBatch(2, 2));
    EXPECT_EQ(activity("a").Status, "uploaded");
    EXPECT_EQ(activity("b").Status, "uploaded");
}

}  // namespace
}  // namespace zorvelin::sync::testing
