// Sync passes: recording new files, the first run, automatic uploads and the watermark.
#include <filesystem>
#include <string>

#include "file_time.hpp"
#include "fit/fit.hpp"
#include "platform/seal.hpp"
#include "temp_dir.hpp"
#include "user_sealer.hpp"
#include "wait.hpp"
#include "world.hpp"

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::WaitFor;
using ::zorvelin::testing::WriteFile;

const char* const kFirstRun =
    "First run: only activities created after now will be uploaded automatically. Use "
    "\"Upload all pending\" to import existing files.";

using Pass = World;

TEST_F(Pass, FirstStartRecordsEveryFileAsPendingAndUploadsNothing) {
    for (int i = 0; i < 10; ++i)
        writeRide("ride" + std::to_string(i) + ".fit", kOldRide + i * 3600);
    signIn();  // even signed in: every ride is older than the new watermark
    auto before = state::Instant::Now();
    startAndSettle();
    auto after = state::Instant::Now();

    auto c = cfg();
    ASSERT_EQ(c.Activities.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const auto& a = c.Activities[i];
        EXPECT_EQ(a.ExternalID, "ride" + std::to_string(i));
        EXPECT_EQ(
            a.FilePath,
            (std::filesystem::path(fitDir()) / ("ride" + std::to_string(i) + ".fit")).string());
        EXPECT_EQ(a.Status, "pending");
        EXPECT_EQ(a.StartTime, state::Instant::FromUnix(kOldRide + i * 3600));
        EXPECT_TRUE(a.RemoteID.empty() && a.Error.empty() && a.UploadedAt.IsZero());
    }
    EXPECT_TRUE(c.Initialized);
    EXPECT_LE(before, c.LatestUploaded);
    EXPECT_LE(c.LatestUploaded, after);
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "Looking for rides in " + (tmp / "TPVirtual").string() + " (the stored folder)",
                  "Discovered 10 new FIT file(s)", kFirstRun}));
    EXPECT_EQ(stub.uploadCount(), 0u);

    // The state file holds it all: a fresh load sees the same activities.
    auto reloaded = state::Store::Load(
        store->Path(), ::zorvelin::testing::UserSealer((tmp / "state/key").string()));
    EXPECT_EQ(reloaded->Snapshot().Activities, c.Activities);
}

TEST_F(Pass, FirstRunHappensOncePerStateFile) {
    std::filesystem::create_directories(fitDir());
    startAndSettle();
    auto mark = cfg().LatestUploaded;
    triggerAndSettle();
    // Nothing found, nothing said but where it was looked for.
    EXPECT_EQ(lines(),
              (std::vector<std::string>{
                  "Looking for rides in " + (tmp / "TPVirtual").string() + " (the stored folder)",
                  kFirstRun}));
    EXPECT_EQ(cfg().LatestUploaded, mark);
}

// The first run puts the watermark at the time of that pass, also when the state file
// carries a later one from before the first run (an older state file, a clock set wrong):
// rides after the first run are then uploaded automatically.
TEST_F(Pass, FirstRunSetsTheWatermarkToNowEvenFromALaterOne) {
    store->Update(
        [](state::Config& c) { c.LatestUploaded = state::Instant::FromUnix(future(86400)); });
    signIn();
    auto before = state::Instant::Now();
    startAndSettle();
    auto after = state::Instant::Now();
    EXPECT_TRUE(cfg().Initialized);
    EXPECT_LE(before, cfg().LatestUploaded);
    EXPECT_LE(cfg().LatestUploaded, after);

    const auto firstRun = cfg().LatestUploaded;
    writeRide("next.fit", future(600));
    triggerAndSettle();
    EXPECT_EQ(activity("next").Status, "uploaded");
    // A ride dated ahead leaves the watermark where it was: moved to now, it would pass the
    // start of the ride the rider is on, which would then be taken for an old one.
    EXPECT_EQ(cfg().LatestUploaded, firstRun);
}

// A ride finished after the first run is uploaded by the next pass, whether the timer or a
// trigger starts it, and the watermark moves to its start time.
class NewRide : public World, public ::testing::WithParamInterface<bool> {};

TEST_P(NewRide, IsUploadedByTheNextPass) {
    const bool byTimer = GetParam();
    writeRide("old.fit", kOldRide);
    signIn();
    startAndSettle(byTimer ? std::chrono::milliseconds(100) : kLong);
    rewindWatermark();
    clearLines();

    auto start = ago(60);
    writeRide("new.fit", start);
    if (byTimer) {
        ASSERT_TRUE(WaitFor([&] {
            return cfg().ActivityByID("new").value_or(state::Activity{}).Status == "uploaded";
        }));
    } else {
        triggerAndSettle();
    }
    auto a = activity("new");
    EXPECT_EQ(a.Status, "uploaded");
    ASSERT_EQ(stub.activities().size(), 1u);
    EXPECT_EQ(a.RemoteID, stub.activities()[0].id);
    EXPECT_EQ(stub.activities()[0].externalID, "new");
    EXPECT_FALSE(a.UploadedAt.IsZero());
    EXPECT_TRUE(WaitFor([&] { return cfg().LatestUploaded == state::Instant::FromUnix(start); }));
    EXPECT_EQ(activity("old").Status, "pending");  // older than the watermark: waits
    auto got = lines();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], "Discovered 1 new FIT file(s)");
    EXPECT_EQ(got[1], "Uploading new ...");
    EXPECT_EQ(got[2], "Uploaded new (remote id: " + a.RemoteID + ")");
}

INSTANTIATE_TEST_SUITE_P(Pass, NewRide, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "ByTimer" : "ByTrigger"; });

// The watermark of the pass's snapshot decides: a later ride uploaded first raises the
// watermark, yet an earlier new ride found in the same pass is still uploaded, and the
// watermark does not move back for it.
TEST_F(Pass, SnapshotWatermarkDecidesForTheWholePass) {
    signIn();
    startAndSettle();
    rewindWatermark();
    auto later = ago(600);
    writeRide("a-later.fit", later);
    writeRide("b-earlier.fit", ago(1200));
    triggerAndSettle();
    EXPECT_EQ(activity("a-later").Status, "uploaded");
    EXPECT_EQ(activity("b-earlier").Status, "uploaded");
    EXPECT_EQ(cfg().LatestUploaded, state::Instant::FromUnix(later));
}

TEST_F(Pass, TwoFilesWithOneExternalIDMakeOneActivity) {
    auto first = writeRide("x/ride.fit", kOldRide);
    writeRide("y/ride.fit", kOldRide + 7200);
    startAndSettle();
    auto c = cfg();
    ASSERT_EQ(c.Activities.size(), 1u);
    EXPECT_EQ(c.Activities[0].ExternalID, "ride");
    EXPECT_EQ(c.Activities[0].FilePath, first);
    EXPECT_EQ(c.Activities[0].StartTime, state::Instant::FromUnix(kOldRide));
    EXPECT_TRUE(logged("Discovered 1 new FIT file(s)"));
}

TEST_F(Pass, RidesRecordedWhileSignedOutAreUploadedAfterSignInAndTrigger) {
    startAndSettle();
    rewindWatermark();
    auto start = ago(60);
    writeRide("evening.fit", start);
    triggerAndSettle();
    EXPECT_EQ(activity("evening").Status, "pending");
    EXPECT_EQ(stub.requests().size(), 0u);  // no upload, and the pass says nothing of it
    EXPECT_EQ(lines().back(), "Discovered 1 new FIT file(s)");

    signIn();
    triggerAndSettle();
    EXPECT_EQ(activity("evening").Status, "uploaded");
    EXPECT_EQ(cfg().LatestUploaded, state::Instant::FromUnix(start));
}

// An upload the service refused is not retried by later passes.
TEST_F(Pass, FailedActivityIsNotRetriedAutomatically) {
    signIn();
    startAndSettle();
    stub.forceAnswer("/app/activities", 422, "not a ride we take", "text/plain", 1);
    writeRide("ride.fit", future(60));
    triggerAndSettle();
    EXPECT_EQ(activity("ride").Status, "failed");
    triggerAndSettle();
    EXPECT_EQ(activity("ride").Status, "failed");
    EXPECT_EQ(stub.requestsTo("/app/activities").size(), 1u);
}

// Files whose start time cannot be read take their modification time. One that is no FIT
// file at all is recorded as failed and never sent by itself; "Re-upload" still sends it.
// Files that never become complete (too short to tell) are taken once they went stale.
TEST_F(Pass, UnreadableStartTimeFallsBackToModificationTime) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* status;
        const char* error;
    };
    const Case cases[] = {
        {"garbage", "this is not a FIT file at all, just text", "failed", "fit: not a FIT file"},
        {"empty", "", "uploaded", ""},
        {"cut", std::string("\x0e\x10\x43\x08", 4), "uploaded", ""},
    };
    const auto modified =
        std::chrono::sys_seconds(std::chrono::seconds(1715000000)) + std::chrono::milliseconds(250);
    for (const auto& c : cases) {
        auto path = std::filesystem::path(fitDir()) / (std::string(c.name) + ".fit");
        WriteFile(path, c.bytes);
        ASSERT_FALSE(fit::ParseStartTime(path.string()).ok()) << c.name;
        ASSERT_TRUE(::zorvelin::testing::SetModificationTime(path, modified)) << c.name;
    }
    signIn();
    auto options = quick();
    options.stale = std::chrono::milliseconds(0);
    startAndSettle(options);
    rewindWatermark(86400 * 365 * 10);  // older than all of them: due when pending
    triggerAndSettle();
    for (const auto& c : cases) {
        auto a = activity(c.name);
        EXPECT_EQ(a.StartTime, state::Instant::FromUnix(1715000000, 250000000)) << c.name;
        EXPECT_EQ(a.Status, c.status) << c.name;
        EXPECT_EQ(a.Error, c.error) << c.name;
    }
    EXPECT_TRUE(logged("Not uploading garbage: fit: not a FIT file"));
    EXPECT_EQ(stub.requestsTo("/app/activities").size(), 2u);  // not the one that is no FIT file

    engine->UploadOne("garbage");
    settle();
    EXPECT_EQ(stub.requestsTo("/app/activities").size(), 3u);
}

}  // namespace
}  // namespace zorvelin::sync::testing
