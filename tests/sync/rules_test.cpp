// The engine's rules on their own: when a file is settled, which failures are retried and
// when, when a ride may already be on the service, how the watermark moves, and when a
// ride's record follows its file to another path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "state/config.hpp"
#include "sync/due.hpp"
#include "sync/file_moved.hpp"
#include "sync/repeat.hpp"
#include "sync/retry.hpp"
#include "sync/settle.hpp"
#include "sync/watermark.hpp"

namespace zorvelin::sync {
namespace {

using namespace std::chrono_literals;

// A FIT header of `size` bytes (12 or 14) declaring `dataSize` bytes of records.
std::string Header(unsigned char size, std::uint32_t dataSize, std::string magic = ".FIT") {
    std::string h(size, '\0');
    h[0] = static_cast<char>(size);
    h[1] = 0x10;
    for (int i = 0; i < 4; ++i)
        h[4 + i] = static_cast<char>((dataSize >> (8 * i)) & 0xFF);
    h.replace(8, 4, magic);
    return h;
}

TEST(Settle, HeaderSaysWhetherTheFileIsComplete) {
    using V = HeaderVerdict;
    struct Case {
        const char* what;
        std::string first;
        std::uint64_t size;
        V verdict;
    } cases[] = {
        {"nothing written yet", "", 0, V::Incomplete},
        {"fewer bytes than a header", Header(14, 100).substr(0, 11), 11, V::Incomplete},
        {"only the header size so far", Header(14, 100).substr(0, 1), 1, V::Incomplete},
        {"a few bytes that no FIT header starts with", "an old ride", 11, V::NotFIT},
        {"a short start with a wrong mark", Header(14, 100, ".XIT").substr(0, 10), 10, V::NotFIT},
        {"14-byte header, data and CRC all there", Header(14, 100), 14 + 100 + 2, V::Complete},
        {"one CRC byte missing", Header(14, 100), 14 + 100 + 1, V::Incomplete},
        {"a third of the data", Header(14, 9279), 3098, V::Incomplete},
        {"more after the CRC (chained files)", Header(14, 100), 400, V::Complete},
        {"12-byte header", Header(12, 100), 12 + 100 + 2, V::Complete},
        {"data size not fixed up yet", Header(14, 0), 5000, V::Incomplete},
        {"largest data size, no overflow", Header(14, 0xFFFFFFFF), 1 << 20, V::Incomplete},
        {"text", "this is not a FIT file at all", 29, V::NotFIT},
        {"no .FIT mark", Header(14, 100, ".TXT"), 116, V::NotFIT},
        {"header size below 12", Header(14, 100).replace(0, 1, 1, '\x0a'), 116, V::NotFIT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeHeader(c.first, c.size), c.verdict) << c.what;
}

TEST(Settle, UnchangedLongEnoughForWhatTheHeaderSays) {
    using V = HeaderVerdict;
    const SettleTimes times{2s, 5min};
    struct Case {
        V header;
        std::chrono::milliseconds unchanged;
        bool settled;
    } cases[] = {
        {V::Complete, 0ms, false},
        {V::Complete, 1999ms, false},
        {V::Complete, 2s, true},
        {V::NotFIT, 2s, true},
        {V::NotFIT, 1s, false},
        {V::Incomplete, 2s, false},
        {V::Incomplete, 4min + 59s, false},
        {V::Incomplete, 5min, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsSettled(c.header, c.unchanged, times), c.settled)
            << int(c.header) << " " << c.unchanged.count();
    }
    EXPECT_EQ(SettleWait(V::Complete, times), 2s);
    EXPECT_EQ(SettleWait(V::NotFIT, times), 2s);
    EXPECT_EQ(SettleWait(V::Incomplete, times), 5min);
    // A settle time of zero takes a complete file at first sight.
    EXPECT_TRUE(IsSettled(V::Complete, 0ms, SettleTimes{0ms, 5min}));
}

TEST(Retry, OnlyFailuresWithoutAVerdictAreRetried) {
    using K = ardvik::ErrorKind;
    struct Case {
        K kind;
        bool retried;
    } cases[] = {{K::Transport, true}, {K::TryLater, true},      {K::Refused, false},
                 {K::File, false},     {K::Unauthorized, false}, {K::None, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsRetried(c.kind), c.retried) << int(c.kind);
}

TEST(Retry, DelayDoublesUpToTheCap) {
    const RetryDelays delays{5s, 30min};
    struct Case {
        int failures;
        std::chrono::milliseconds delay;
    } cases[] = {{0, 5s},    {1, 5s},     {2, 10s},    {3, 20s},        {4, 40s},
                 {9, 1280s}, {10, 30min}, {11, 30min}, {1000000, 30min}};
    for (const auto& c : cases)
        EXPECT_EQ(RetryDelay(c.failures, delays), c.delay) << c.failures;
    EXPECT_EQ(RetryDelay(3, RetryDelays{100ms, 250ms}), 250ms);
}

TEST(Repeat, WhenARideMayAlreadyBeOnTheService) {
    using R = UploadReason;
    const std::string pending = state::StatusPending, failed = state::StatusFailed,
                      uploaded = state::StatusUploaded;
    struct Case {
        const char* what;
        R reason;
        RideHistory ride;
        bool mayBe;
    } cases[] = {
        {"new ride, first try", R::Automatic, {pending, true, false}, false},
        {"new ride, retry after a lost answer", R::Automatic, {pending, true, true}, true},
        {"pending from an earlier run", R::Automatic, {pending, false, false}, true},
        {"Upload all: new ride never tried", R::UploadAll, {pending, true, false}, false},
        {"Upload all: failed ride", R::UploadAll, {failed, true, false}, true},
        {"Upload all: failed in an earlier run", R::UploadAll, {failed, false, false}, true},
        {"Upload all: pending from an earlier run", R::UploadAll, {pending, false, false}, true},
        {"Re-upload of a failed ride", R::ReUpload, {failed, false, true}, false},
        {"Re-upload of an uploaded ride", R::ReUpload, {uploaded, false, false}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MayAlreadyBeOnService(c.reason, c.ride), c.mayBe) << c.what;
}

TEST(Due, PendingAndNewOrWaitingToBeRetried) {
    const auto mark = state::Instant::FromUnix(1750000000);
    auto ride = [&](const char* status, std::int64_t offset, const char* error) {
        state::Activity a;
        a.Status = status;
        a.StartTime = state::Instant::FromUnix(1750000000 + offset);
        a.Error = error;
        return a;
    };
    struct Case {
        const char* what;
        state::Activity ride;
        bool due;
    } cases[] = {
        {"new ride", ride("pending", +1, ""), true},
        {"as old as the watermark", ride("pending", 0, ""), false},
        {"older: waits for Upload all", ride("pending", -60, ""), false},
        {"older, its retry waiting", ride("pending", -60, "could not reach the Ardvik service: x"),
         true},
        {"failed for good", ride("failed", +60, "upload failed: bad"), false},
        {"uploaded", ride("uploaded", +60, ""), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDue(c.ride, mark), c.due) << c.what;
}

TEST(Watermark, NeverPastNow) {
    const auto t = [](std::int64_t s) { return state::Instant::FromUnix(1750000000 + s); };
    const state::Instant now = t(0);
    struct Case {
        const char* what;
        state::Instant current, start;
        bool settling;
        state::Instant raised;
    } cases[] = {
        {"a ride after the mark moves it", t(-100), t(-10), false, t(-10)},
        {"an earlier ride leaves it", t(-10), t(-100), false, t(-10)},
        {"a future ride moves it only to now", t(-100), t(+86400 * 3650), false, now},
        {"a future ride never moves it back", t(+50), t(+86400), false, t(+50)},
        {"equal start leaves it", t(-10), t(-10), false, t(-10)},
        {"from the zero time", state::Instant{}, t(-5), false, t(-5)},
        {"another new ride still on its way", t(-100), t(-10), true, t(-100)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RaisedWatermark(c.current, c.start, now, c.settling), c.raised) << c.what;

    EXPECT_EQ(WatermarkNoLaterThan(t(+1), now), now);
    EXPECT_EQ(WatermarkNoLaterThan(t(+86400 * 3650), now), now);
    EXPECT_EQ(WatermarkNoLaterThan(t(-1), now), t(-1));
    EXPECT_EQ(WatermarkNoLaterThan(now, now), now);
    EXPECT_EQ(WatermarkNoLaterThan(state::Instant{}, now), state::Instant{});
}

TEST(FileMoved, TheRecordFollowsOnlyWhenItsPathNamesNothing) {
    struct Case {
        const char* what;
        std::string stored, scanned;
        bool storedNamesAFile;
        bool follows;
        int looks;  // times the file system is asked about the stored path
    } cases[] = {
        {"where the record says", "/d/1/FITFiles/a.fit", "/d/1/FITFiles/a.fit", true, false, 0},
        {"where the record says, gone since", "/d/1/FITFiles/a.fit", "/d/1/FITFiles/a.fit", false,
         false, 0},
        {"data folder moved", "/old/1/FITFiles/a.fit", "/new/1/FITFiles/a.fit", false, true, 1},
        {"a copy elsewhere, the first still there", "/old/1/FITFiles/a.fit",
         "/new/1/FITFiles/a.fit", true, false, 1},
        {"a name not UTF-8, as the state file keeps it", "/d/FITFiles/ride\xEF\xBF\xBD.fit",
         "/d/FITFiles/ride\xFF.fit", false, true, 1},
        {"no path stored", "", "/d/1/FITFiles/a.fit", false, true, 1},
    };
    for (const auto& c : cases) {
        int looks = 0;
        auto namesAFile = [&] {
            ++looks;
            return c.storedNamesAFile;
        };
        EXPECT_EQ(FollowsFile(c.stored, c.scanned, namesAFile), c.follows) << c.what;
        EXPECT_EQ(looks, c.looks) << c.what;
    }
}

}  // namespace
}  // namespace zorvelin::sync
