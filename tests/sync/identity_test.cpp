// Which folder the engine looks in, and which files are rides and by what ID: the data folder
// in effect (the stored one while it exists, else the usual one), names that are not UTF-8,
// and a name with nothing before ".fit".
#include <filesystem>
#include <string>

#include "fit_writer.hpp"
#include "scoped_env.hpp"
#include "wait.hpp"
#include "world.hpp"

namespace zorvelin::sync::testing {
namespace {

using ::zorvelin::testing::WaitFor;
namespace fs = std::filesystem;

class Identity : public World {
  protected:
    // A copy of the ride file `from` as `to` in the rider's folder, put in place whole.
    std::string copyRide(const std::string& from, const std::string& to) {
        const fs::path staged = tmp / "staged-copy.fit";
        fs::copy_file(fs::path(fitDir()) / from, staged, fs::copy_options::overwrite_existing);
        const fs::path path = fs::path(fitDir()) / to;
        fs::rename(staged, path);
        return path.string();
    }

    // A home folder of the test's own, so that the usual data folder is found there.
    ::zorvelin::testing::ScopedEnv home{"HOME", tmp.str()};
};

// A ride's file copied under another name (a rider's backup) is the same ride: it is not sent
// by itself nor by "Upload all pending", its record names the ride it copies and opens that
// ride's page; the rider's Re-upload still sends it.
TEST_F(Identity, ACopyOfAnUploadedRideIsNotSentAgain) {
    signIn();
    startAndSettle();
    rewindWatermark();
    writeRide("Tuesday-Intervals.fit", ago(600));
    triggerAndSettle();
    ASSERT_TRUE(WaitFor([&] { return uploaded("Tuesday-Intervals"); }));
    const std::string remote = activity("Tuesday-Intervals").RemoteID;

    copyRide("Tuesday-Intervals.fit", "Tuesday-Intervals (1).fit");
    triggerAndSettle();
    engine->UploadAll();
    settle();
    const state::Activity copy = activity("Tuesday-Intervals (1)");
    EXPECT_EQ(copy.Status, "uploaded");
    EXPECT_EQ(copy.RemoteID, remote);
    EXPECT_EQ(copy.Error, "Same ride as Tuesday-Intervals; not uploaded again");
    EXPECT_TRUE(
        logged("Not uploading Tuesday-Intervals (1): it holds the same bytes as "
               "Tuesday-Intervals, which is uploaded (remote id: " +
               remote + ")"));
    EXPECT_EQ(posts(), 1u);

    engine->UploadOne("Tuesday-Intervals (1)");
    settle();
    EXPECT_EQ(posts(), 2u);
    EXPECT_NE(activity("Tuesday-Intervals (1)").RemoteID, remote);
    EXPECT_EQ(activity("Tuesday-Intervals (1)").Error, "");
}

// A ride uploaded before the program kept the contents of uploaded rides is compared too: its
// size from the file system, its bytes once a ride of that size comes. A ride of other bytes
// goes up as usual.
TEST_F(Identity, ACopyOfARideUploadedBeforeIsFoundToo) {
    const std::string old = writeRide("earlier.fit", ago(86400));
    writeRide("other.fit", ago(600));
    store->Update([&](state::Config& c) {
        c.Activities.push_back({"earlier", old, state::Instant::FromUnix(ago(86400)),
                                state::StatusUploaded, "remote-earlier", "",
                                state::Instant::FromUnix(ago(86000))});
    });
    signIn();
    startAndSettle();
    rewindWatermark();
    copyRide("earlier.fit", "earlier-backup.fit");
    triggerAndSettle();
    engine->UploadAll();
    settle();
    EXPECT_EQ(activity("earlier-backup").RemoteID, "remote-earlier");
    EXPECT_EQ(activity("other").Status, "uploaded");
    ASSERT_EQ(posts(), 1u);
    EXPECT_EQ(stub.activities()[0].externalID, "other");
}

#ifndef _WIN32  // there the usual folder is the system's documents folder, not one of HOME
// The stored folder is gone and the usual ~/Documents/TPVirtual holds the rider: the engine
// looks there, says so, and its ride goes up; with neither folder, the status says none is
// found.
TEST_F(Identity, TheEngineLooksInTheDataFolderInEffect) {
    const fs::path usual = tmp / "Documents" / "TPVirtual";
    const std::string gone = (tmp / "moved-away").string();
    store->Update([&](state::Config& c) { c.TPVirtualDir = gone; });
    signIn();
    startAndSettle();
    rewindWatermark();
    clearLines();
    fs::create_directories(usual / kUser / "FITFiles");
    triggerAndSettle();
    EXPECT_TRUE(logged("Looking for rides in " + usual.string() +
                       " (the usual folder; the stored folder " + gone + " does not exist)"));
    EXPECT_EQ(engine->Status().dataFolder, usual.string());

    ::zorvelin::testing::RideOptions ride;
    ride.startUnix = ago(60);
    ::zorvelin::testing::WriteFile(usual / kUser / "FITFiles" / "found.fit",
                                   ::zorvelin::testing::SynthesizeRide(ride));
    triggerAndSettle();
    ASSERT_TRUE(WaitFor([&] { return uploaded("found"); }));

    fs::remove_all(tmp / "Documents");
    triggerAndSettle();
    EXPECT_EQ(engine->Status().dataFolder, "");
    EXPECT_EQ(count("Not looking for rides: no data folder found: the stored folder " + gone +
                    " does not exist"),
              1);
}
#endif

// A file named ".fit" is no ride: said once, never recorded or sent.
TEST_F(Identity, AFileWithNoNameIsNoRide) {
    signIn();
    startAndSettle();
    rewindWatermark();
    const std::string path = writeRide(".fit", ago(60));
    writeRide("real.fit", ago(50));
    triggerAndSettle();
    triggerAndSettle();
    ASSERT_TRUE(WaitFor([&] { return uploaded("real"); }));
    EXPECT_EQ(count("Not a ride: " + path + ": no name before the extension"), 1);
    EXPECT_EQ(cfg().Activities.size(), 1u);
    EXPECT_EQ(posts(), 1u);
}

#ifndef _WIN32  // Windows cannot make a file name that is not UTF-8 (UTF-16)
// Two rides whose names differ only in a byte that is not UTF-8 are two rides, and both go
// up.
TEST_F(Identity, NamesThatAreNotUTF8AreRidesOfTheirOwn) {
    signIn();
    startAndSettle();
    rewindWatermark();
    writeRide("r\xFE.fit", ago(120));
    writeRide("r\xFF.fit", ago(60));
    triggerAndSettle();
    ASSERT_TRUE(WaitFor([&] { return allUploaded({"r\\xFE", "r\\xFF"}); }));
    EXPECT_EQ(posts(), 2u);
    expectEachOnce();
}

// A ride an earlier version recorded under the ID it gave a name that is not UTF-8 (the byte
// as U+FFFD), uploaded: its file keeps that record, and is not found again as a new ride;
// the other file whose name gave the same old ID is a ride of its own.
TEST_F(Identity, ARideRecordedUnderTheOldIDOfItsNameKeepsItsRecord) {
    signIn();
    startAndSettle();
    rewindWatermark(7200);
    const std::string kept = writeRide("r\xFE.fit", ago(3000));
    const std::string fresh = writeRide("r\xFF.fit", ago(60));
    const std::string oldID = "r\xEF\xBF\xBD";
    store->Update([&](state::Config& c) {
        c.Activities.push_back({oldID, (fs::path(fitDir()) / (oldID + ".fit")).string(),
                                state::Instant::FromUnix(ago(3000)), state::StatusUploaded,
                                "remote-1", "", state::Instant::FromUnix(ago(2900))});
    });
    triggerAndSettle();
    ASSERT_TRUE(WaitFor([&] { return uploaded("r\\xFF"); }));
    EXPECT_EQ(activity(oldID).Status, "uploaded");
    EXPECT_EQ(activity(oldID).FilePath, kept);
    EXPECT_FALSE(cfg().ActivityByID("r\\xFE").has_value());
    EXPECT_EQ(activity("r\\xFF").FilePath, fresh);
    EXPECT_EQ(posts(), 1u);
}
#endif

}  // namespace
}  // namespace zorvelin::sync::testing
