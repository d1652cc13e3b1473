// What the program reads in the rider's folders when they hold things that are not ordinary
// files: only regular files (or links to them) are read, never more than a bound, and nothing
// ever waits on a named pipe or reads a device without end.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fit/fit.hpp"
#include "fit/log_users.hpp"
#include "fit_writer.hpp"
#include "kind_swapper.hpp"
#include "odd_files.hpp"
#include "platform/seal.hpp"
#include "state/store.hpp"
#include "temp_dir.hpp"

namespace zorvelin::fit {
namespace {

namespace fs = std::filesystem;
using Users = std::vector<User>;

std::string Name(const std::string& path) {
    return fs::path(path).filename().string();
}

TEST(OddFiles, ScanTakesRegularFilesAndLinksToThemAndNamesWhatItSkips) {
    testing::TempDir dir, elsewhere;
    testing::WriteFile(dir / "real.fit", "ride");
    testing::WriteFile(elsewhere / "kept.fit", "ride");
    fs::create_symlink(elsewhere / "kept.fit", dir / "linked.fit");
    testing::MakeFifo(dir / "pipe.fit");
    fs::create_symlink("/dev/zero", dir / "zero.fit");
    fs::create_symlink("/dev/urandom", dir / "random.FIT");
    testing::MakeSocket(dir / "socket.fit");
    fs::create_symlink(dir / "gone", dir / "broken.fit");
    fs::create_directories(elsewhere / "folder");
    fs::create_directory_symlink(elsewhere / "folder", dir / "folder.fit");

    ScanResult result;
    ASSERT_TRUE(testing::EndsWithoutWaiting([&] { result = ScanWithSkipped(dir.str()); },
                                            {dir / "pipe.fit"}));
    std::vector<std::string> files;
    for (const auto& f : result.files)
        files.push_back(Name(f));
    EXPECT_EQ(files, (std::vector<std::string>{"linked.fit", "real.fit"}));
    EXPECT_EQ(Scan(dir.str()), result.files);

    std::vector<std::string> skipped;
    for (const auto& s : result.skipped)
        skipped.push_back(Name(s.path) + ": " + s.reason);
    EXPECT_EQ(skipped, (std::vector<std::string>{
                           "broken.fit: not a regular file (a broken link)",
                           "folder.fit: not a regular file (a folder)",
                           "pipe.fit: not a regular file (a named pipe)",
                           "random.FIT: not a regular file (a device)",
                           "socket.fit: not a regular file (a socket)",
                           "zero.fit: not a regular file (a device)",
                       }));

    // Given as the folder itself, an odd file is skipped the same way.
    EXPECT_TRUE(Scan((dir / "pipe.fit").string()).empty());
    EXPECT_EQ(ScanWithSkipped((dir / "zero.fit").string()).skipped.size(), 1u);
}

// The start-time reader refuses what is not a regular file at once, and a file larger than
// any ride without reading it.
TEST(OddFiles, StartTimeReadsOnlyRegularFilesOfARidesSize) {
    testing::TempDir dir;
    testing::MakeFifo(dir / "pipe.fit");
    fs::create_symlink("/dev/zero", dir / "zero.fit");
    fs::create_symlink("/dev/urandom", dir / "random.fit");
    // Sparse: no disk space is used, and the reader never reads it.
    { std::ofstream(dir / "huge.fit").put('.'); }
    fs::resize_file(dir / "huge.fit", kMaxRideBytes + 1);

    const struct {
        const char* name;
        const char* error;
    } cases[] = {
        {"pipe.fit", "not a regular file (a named pipe)"},
        {"zero.fit", "not a regular file (a device)"},
        {"random.fit", "not a regular file (a device)"},
        {"huge.fit", "larger than 256 MiB"},
    };
    for (const auto& c : cases) {
        const std::string path = (dir / c.name).string();
        Result<state::Instant> start;
        ASSERT_TRUE(
            testing::EndsWithoutWaiting([&] { start = ParseStartTime(path); }, {dir / "pipe.fit"}))
            << c.name;
        EXPECT_NE(start.error.find(path + ": " + c.error), std::string::npos)
            << c.name << ": " << start.error;
        EXPECT_TRUE(start.value.IsZero());
    }
}

// A ride's file and a log file that a thread turns into a named pipe and back, over and over,
// while they are read: each read gives the regular file's start time or users, or nothing, and
// none waits for a writer.
TEST(OddFiles, FilesThatKeepChangingKindAreReadOrRefusedWithoutWaiting) {
    testing::TempDir dir;
    testing::RideOptions ride;
    ride.seconds = 60;
    const auto ridePath = dir / "ride.fit";
    testing::KindSwapper rideSwapper(ridePath, testing::SynthesizeRide(ride));
    std::uint64_t started = 0, refused = 0, wrong = 0;
    ASSERT_TRUE(testing::LooksNeverWait(
        rideSwapper,
        [&] {
            auto start = ParseStartTime(ridePath.string());
            if (start.ok()) {
                ++started;
                wrong += start.value.UnixSeconds() != ride.startUnix;
            } else {
                ++refused;
                wrong += start.error.find(": not a regular file") == std::string::npos;
            }
        },
        3000))
        << "the start-time reader waited on the named pipe";

    fs::create_directories(dir / "LogFiles");
    testing::KindSwapper logSwapper(dir / "LogFiles" / "PlayerLog1.log",
                                    "Remembered Account: Ann (111)\n");
    std::uint64_t named = 0, none = 0;
    ASSERT_TRUE(testing::LooksNeverWait(
        logSwapper,
        [&] {
            const Users users = DiscoverLogUsers(dir.str());
            if (users.empty()) {
                ++none;
            } else {
                ++named;
                wrong += users != Users{{"111", "Ann"}};
            }
        },
        3000))
        << "the log reader waited on the named pipe";

    EXPECT_EQ(wrong, 0u);
    EXPECT_GT(started, 0u);
    EXPECT_GT(refused, 0u);
    EXPECT_GT(named, 0u);
    EXPECT_GT(none, 0u);
}

// A named pipe or a device in LogFiles is not read (a pipe held start-up before any window, a
// device never ended); a log file is read up to its bound only.
TEST(OddFiles, LogFolderReadsRegularFilesUpToTheirBound) {
    testing::TempDir dir;
    const fs::path logs = dir / "LogFiles";
    testing::WriteFile(logs / "PlayerLog1.log", "Remembered Account: Ann (111)\n");
    testing::MakeFifo(logs / "PlayerLog2.log");
    fs::create_symlink("/dev/urandom", logs / "PlayerLog3.log");
    fs::create_symlink("/dev/zero", logs / "PlayerLog4.log");
    testing::MakeSocket(logs / "PlayerLog5.log");
    {
        // One user in the first lines, another only past the bound.
        std::ofstream big(logs / "PlayerLog6.log", std::ios::binary);
        big << "Remembered Account: Bea (222)\n";
        const std::string filler = std::string(1023, '.') + "\n";
        for (std::uintmax_t written = 0; written <= kMaxLogBytes; written += filler.size())
            big << filler;
        big << "Remembered Account: Cat (333)\n";
    }
    testing::WriteFile(logs / "PlayerLog7.log", "Remembered Account: Dan (444)\n");

    Users users;
    ASSERT_TRUE(testing::EndsWithoutWaiting([&] { users = DiscoverLogUsers(dir.str()); },
                                            {logs / "PlayerLog2.log"}));
    EXPECT_EQ(users, (Users{{"111", "Ann"}, {"222", "Bea"}, {"444", "Dan"}}));
    EXPECT_EQ(logFiles(logs.string()).size(), 3u);
}

// A user ID becomes a folder name under the data folder and is kept in the state file: one
// that is not a single plain name would lead elsewhere, and one that is not UTF-8 would be
// kept as other text that names no folder after a restart. Both are left out, from the logs
// and from the folders alike, and said to be.
TEST(OddFiles, NamesThatCannotBeUserIDsAreIgnoredAndSaidToBe) {
    testing::TempDir dir;
    testing::WriteFile(dir / "LogFiles" / "PlayerLog1.log",
                       "Remembered Account: Up (..)\n"
                       "Remembered Account: Here (.)\n"
                       "Remembered Account: Deep (a/b)\n"
                       "Remembered Account: Back (a\\b)\n"
                       "-- Account: ../../etc\n"
                       "-- Account: 42\n"
                       "-- Name: Real\n"
                       "Remembered Account: Odd (12\xFF)\n"
                       "Remembered Account: Again (12\xFF)\n"
                       "Remembered Account: Dots (...)\n");
    fs::create_directories(dir / "x\\y" / "FITFiles");
    fs::create_directories(dir / "7" / "FITFiles");
    fs::create_directories(dir / "9\xFE" / "FITFiles");
    fs::create_directories(dir / "8\xC3" / "FITFiles");              // a cut sequence
    fs::create_directories(dir / "\xC3\xA9t\xC3\xA9" / "FITFiles");  // UTF-8 "été": a user
    fs::create_directories(dir / "6\xFD");  // no FITFiles: not even a candidate

    const Users expected{{"42", "Real"}, {"...", "Dots"}, {"7", ""}, {"\xC3\xA9t\xC3\xA9", ""}};
    EXPECT_EQ(DiscoverUsersIn(dir.str()), expected);
    const UserDiscovery found = DiscoverUsersWithIgnored(dir.str());
    EXPECT_EQ(found.users, expected);
    EXPECT_EQ(found.ignored, (std::vector<IgnoredUser>{
                                 {"..", "log file: not one plain folder name"},
                                 {".", "log file: not one plain folder name"},
                                 {"a/b", "log file: not one plain folder name"},
                                 {"a\\b", "log file: not one plain folder name"},
                                 {"../../etc", "log file: not one plain folder name"},
                                 {"12\xFF", "log file: not UTF-8"},
                                 {"8\xC3", "user folder: not UTF-8"},
                                 {"9\xFE", "user folder: not UTF-8"},
                                 {"x\\y", "user folder: not one plain folder name"},
                             }));
}

// Two rides whose names are not UTF-8 and differ only there (bytes 0xFE and 0xFF) are two
// rides, and each keeps its identity through a save and a load: the ID the scan gives matches
// the one read back, so no start records it again. A file named ".fit" is no ride.
TEST(OddFiles, RidesNamedInAnotherEncodingAreTwoAndKnownAfterASaveAndALoad) {
    testing::TempDir dir;
    testing::WriteFile(dir / "FITFiles" / "ride\xFF.fit", "ride");
    testing::WriteFile(dir / "FITFiles" / "ride\xFE.fit", "ride");
    testing::WriteFile(dir / "FITFiles" / ".fit", "ride");
    const auto found = Scan((dir / "FITFiles").string());
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(ExternalID(found[0]), "ride\\xFE");
    EXPECT_EQ(ExternalID(found[1]), "ride\\xFF");

    const std::string statePath = (dir / "state" / "config.json").string();
    auto sealer = platform::KeyFileSealer((dir / "key").string());
    state::Store::Load(statePath, sealer)->Update([&](state::Config& cfg) {
        for (const auto& path : found)
            cfg.Activities.push_back(
                {ExternalID(path), path, {}, state::StatusPending, "", "", {}});
    });
    const state::Config loaded = state::Store::Load(statePath, sealer)->Snapshot();
    ASSERT_EQ(loaded.Activities.size(), 2u);
    const auto again = Scan((dir / "FITFiles").string());
    for (std::size_t i = 0; i < again.size(); ++i)
        EXPECT_EQ(loaded.Activities[i].ExternalID, ExternalID(again[i]));
}

}  // namespace
}  // namespace zorvelin::fit
