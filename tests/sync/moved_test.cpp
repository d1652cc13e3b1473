// Known rides whose files are no longer where their records say: the record follows the file
// to where the pass finds it, and the ride still goes up, with the file's bytes.
#include <filesystem>
#include <string>
#include <vector>

#include "temp_dir.hpp"
#include "user_sealer.hpp"
#include "world.hpp"

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::ReadFile;
namespace fs = std::filesystem;

class Moved : public World {
  protected:
    // The rider picks `dataDir` as the training app's data folder.
    void pick(const fs::path& dataDir) {
        store->Update([&](state::Config& c) { c.TPVirtualDir = dataDir.string(); });
    }
    static std::string ridePath(const fs::path& dataDir, const std::string& id) {
        return (dataDir / kUser / "FITFiles" / (id + ".fit")).make_preferred().string();
    }
};

#ifndef _WIN32  // Windows cannot make a file name that is not UTF-8 (UTF-16)
// A ride whose file name is not UTF-8 (byte 0xFF), still pending when the program ends: the
// state file keeps its path with U+FFFD in place of the byte, which names no file after the
// restart. The next start's pass points the record back at the file, and uploads it.
TEST_F(Moved, ARideNamedInAnotherEncodingIsUploadedAfterARestart) {
    startAndSettle();  // signed out: the first run, then new rides stay pending
    rewindWatermark();
    const std::string path = writeRide("ride\xFF.fit", ago(60));
    const std::string id = "ride\\xFF";
    triggerAndSettle();
    ASSERT_EQ(activity(id).Status, "pending");
    ASSERT_EQ(activity(id).FilePath, path);
    engine.reset();

    // The next start: the state file as saved, read by a new store, and a new engine.
    store = state::Store::Load(store->Path(),
                               ::zorvelin::testing::UserSealer((tmp / "state/key").string()));
    const state::Activity stored = activity(id);
    ASSERT_NE(stored.FilePath, path);
    ASSERT_FALSE(fs::exists(stored.FilePath));
    signIn();
    clearLines();
    startAndSettle();

    const state::Activity now = activity(id);
    EXPECT_EQ(now.Status, "uploaded");
    ASSERT_EQ(stub.activities().size(), 1u);
    EXPECT_EQ(stub.activities()[0].externalID, id);
    EXPECT_EQ(stub.activities()[0].content, ReadFile(path));
    EXPECT_EQ(now.FilePath, path);
    EXPECT_TRUE(logged("The file of " + id + " is now at " + path));
    EXPECT_FALSE(logged("Skipping " + id + ": file not found"));
}
#endif

// The rider moves the data folder and picks the new place: the records of the rides there
// follow their files, and nothing else about them changes, an uploaded ride's included. A ride
// waiting for "Upload all pending" then goes up from the new place.
TEST_F(Moved, ARideIsUploadedFromTheDataFolderTheRiderMovedAndPicked) {
    writeRide("waiting.fit", kOldRide);
    writeRide("sent.fit", kOldRide + 60);
    startAndSettle();  // the first run records both; older than the watermark, they wait
    store->Update([](state::Config& c) { c.SetActivityStatus("sent", "uploaded", "r-sent", ""); });
    const state::ActivityList before = cfg().Activities;

    const fs::path moved = tmp / "elsewhere" / "TPVirtual";
    fs::create_directories(moved.parent_path());
    fs::rename(tmp / "TPVirtual", moved);
    pick(moved);
    triggerAndSettle();

    ASSERT_EQ(cfg().Activities.size(), before.size());
    for (const auto& was : before) {
        state::Activity expected = was;
        expected.FilePath = ridePath(moved, was.ExternalID);
        EXPECT_EQ(activity(was.ExternalID), expected) << was.ExternalID;
        EXPECT_TRUE(logged("The file of " + was.ExternalID + " is now at " + expected.FilePath));
    }

    signIn();
    engine->UploadAll();
    settle();
    EXPECT_EQ(activity("waiting").Status, "uploaded");
    ASSERT_EQ(stub.activities().size(), 1u);  // "sent" is up already
    EXPECT_EQ(stub.activities()[0].externalID, "waiting");
    EXPECT_EQ(stub.activities()[0].content, ReadFile(ridePath(moved, "waiting")));
}

// A copy of the data folder picked while the first one is still there: the records keep the
// files they name. Once the first folder is gone, they follow to the copy.
TEST_F(Moved, ARecordKeepsItsFileWhileItExists) {
    const std::string first = writeRide("ride.fit", kOldRide);
    startAndSettle();
    const fs::path copy = tmp / "copy" / "TPVirtual";
    fs::create_directories(copy.parent_path());  // copy makes the folder itself
    fs::copy(tmp / "TPVirtual", copy, fs::copy_options::recursive);
    pick(copy);
    triggerAndSettle();
    EXPECT_EQ(activity("ride").FilePath, first);

    fs::remove_all(tmp / "TPVirtual");
    triggerAndSettle();
    EXPECT_EQ(activity("ride").FilePath, ridePath(copy, "ride"));
}

}  // namespace
}  // namespace zorvelin::sync::testing
