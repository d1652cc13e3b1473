// The engine's rule book on its own, one table per rule: when a file is settled, what an
// answer of the service means and what the queue does then, when the service is asked again,
// when a ride may already be on the service, which rides are due, how the watermark moves,
// when the loop wakes, and when a ride's record follows its file to another path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/config.hpp"
#include "sync/due.hpp"
#include "sync/file_moved.hpp"
#include "sync/reach.hpp"
#include "sync/repeat.hpp"
#include "sync/retry.hpp"
#include "sync/settle.hpp"
#include "sync/verdict.hpp"
#include "sync/wake.hpp"
#include "sync/watermark.hpp"

namespace zorvelin::sync {
namespace {

using namespace std::chrono_literals;

// A FIT header of `size` bytes (12 or 14) declaring `dataSize` bytes of records.
std::string Header(unsigned char size, std::uint32_t dataSize, std::string magic = ".FIT") {
    // Bytes not set below stay zero, among them the last two of a 14-byte header. The size must be
    // at least 12, because the mark goes into bytes 8 to 11.
    std::string h(size, '\0');
    h[0] = static_cast<char>(size);
    h[1] = 0x10;
    // The data size goes in lowest byte first: 9279 is 0x243F, so bytes 4 to 7 become 3F 24 00 00.
    for (int i = 0; i < 4; ++i)
        h[4 + i] = static_cast<char>((dataSize >> (8 * i)) & 0xFF);
    // The mark has to be four characters long. Another length would change the length of the
    // string, which would then no longer match the size in byte 0.
    h.replace(8, 4, magic);
    return h;
}

// A file is complete once it holds the header, the declared data and a two-byte CRC, and more is
// allowed: 14 + 100 + 2 = 116 bytes pass, 115 do not. A declared size of 0 is incomplete however
// long the file is. A start too short to be a header is incomplete only while its bytes could
// still become one: ten bytes ending in ".X" are already no FIT file. The largest data size needs
// a 64-bit sum: 0xFFFFFFFF + 16 would wrap to 15 in 32 bits, and the 1 MiB file would pass as
// complete.
TEST(Settle, HeaderSaysWhetherTheFileIsComplete) {
    using V = HeaderVerdict;
    // The leading bytes and the file size are given apart, so a case can claim thousands of bytes
    // without building them. Where the file is shorter than a header, the two agree.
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

// The header picks the time to wait: the short one for a complete file or one that is no FIT file,
// the long one for an incomplete file. Against it counts the longer of two spans, the time seen
// unchanged and the age of the last modification, not their sum: an incomplete file with 2 s of
// each still waits 5 min - 2 s = 4 min 58 s. Reaching the limit exactly is enough.
TEST(Settle, UnchangedLongEnoughForWhatTheHeaderSays) {
    using V = HeaderVerdict;
    // First the wait for a file that looks finished, then the wait after which an incomplete one
    // is taken as it is.
    const SettleTimes times{2s, 5min};
    // Left empty, it takes the modification age out of the decision.
    const std::optional<std::chrono::milliseconds> future;  // modification time ahead
    // The facts are the header's verdict, how long the file was seen unchanged, and the age of its
    // last modification. The decision is whether it has settled and, if not, how long is left.
    struct Case {
        const char* what;
        SettleFacts facts;
        SettleDecision decision;
    } cases[] = {
        {"complete, just seen, just written", {V::Complete, 0ms, 0ms}, {false, 2s}},
        {"complete, nearly", {V::Complete, 1999ms, 10ms}, {false, 1ms}},
        {"complete, unchanged long enough", {V::Complete, 2s, 0ms}, {true, 0ms}},
        {"no FIT file, unchanged long enough", {V::NotFIT, 2s, 0ms}, {true, 0ms}},
        {"no FIT file, not yet", {V::NotFIT, 1s, 1s}, {false, 1s}},
        {"incomplete, a settle time is not enough", {V::Incomplete, 2s, 2s}, {false, 4min + 58s}},
        {"incomplete, nearly stale", {V::Incomplete, 4min + 59s, 0ms}, {false, 1s}},
        {"incomplete, stale", {V::Incomplete, 5min, 0ms}, {true, 0ms}},
        {"a crashed recorder's file from the past, first sight",
         {V::Incomplete, 0ms, 6min},
         {true, 0ms}},
        {"a complete file from the past, first sight", {V::Complete, 0ms, 1h}, {true, 0ms}},
        {"incomplete, written four minutes ago", {V::Incomplete, 0ms, 4min}, {false, 1min}},
        {"incomplete, dated in the future: only what the engine saw counts",
         {V::Incomplete, 1min, future},
         {false, 4min}},
        {"complete, dated in the future", {V::Complete, 2s, future}, {true, 0ms}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecideSettle(c.facts, times), c.decision) << c.what;
    // A settle time of zero takes a complete file at first sight.
    EXPECT_TRUE(DecideSettle({V::Complete, 0ms, 0ms}, SettleTimes{0ms, 5min}).settled);
}

// The delay is the first one times 2 to the power of failures - 1, cut at the cap: nine failures
// give 5 s * 256 = 1280 s, and ten would give 2560 s, so the 1800 s cap applies. No failures count
// like one. The case of a million failures checks that the doubling stops at the cap instead of
// overflowing.
TEST(Retry, DelayDoublesUpToTheCap) {
    const RetryDelays delays{5s, 30min};
    struct Case {
        int failures;
        std::chrono::milliseconds delay;
    } cases[] = {{0, 5s},    {1, 5s},     {2, 10s},    {3, 20s},        {4, 40s},
                 {9, 1280s}, {10, 30min}, {11, 30min}, {1000000, 30min}};
    for (const auto& c : cases)
        EXPECT_EQ(RetryDelay(c.failures, delays), c.delay) << c.failures;
    // The cap need not be one of the doubled steps: the third delay would be 400 ms and is cut to
    // 250 ms.
    EXPECT_EQ(RetryDelay(3, RetryDelays{100ms, 250ms}), 250ms);
    // The probes of a service that does not answer: 5 s doubling to a minute.
    const RetryDelays probes{5s, 60s};
    // Collected as a sequence, so that the step from 40 s to the cap, where doubling would give 80
    // s, shows in one comparison.
    std::vector<std::chrono::milliseconds> got;
    for (int n = 1; n <= 6; ++n)
        got.push_back(RetryDelay(n, probes));
    EXPECT_EQ(got, (std::vector<std::chrono::milliseconds>{5s, 10s, 20s, 40s, 60s, 60s}));
}

// A Retry-After replaces the doubling altogether: after five failures the doubling would give 80
// s, but a stated 7 s wins. It is still held between one second and the cap, so 3 h becomes 30 min
// and 0 s becomes 1 s. Without one, the delay is that of RetryDelay.
TEST(Retry, ARideHonoursRetryAfterUpToTheCap) {
    const RetryDelays delays{5s, 30min};
    struct Case {
        int failures;
        std::optional<std::chrono::seconds> retryAfter;
        std::chrono::milliseconds delay;
    } cases[] = {
        {1, std::nullopt, 5s}, {3, std::nullopt, 20s},
        {1, 120s, 120s},       {5, 7s, 7s},  // the service's word, not the doubling
        {1, 3h, 30min},        {1, 0s, 1s},  // "now" again and again would flood it
    };
    for (const auto& c : cases) {
        // In a failure message, -1 stands for a case without Retry-After, which keeps it apart
        // from a Retry-After of zero.
        EXPECT_EQ(RideRetryDelay(c.failures, c.retryAfter, delays), c.delay)
            << c.failures << " " << (c.retryAfter ? c.retryAfter->count() : -1);
    }
    // When the cap is below the one-second minimum, the cap wins. Short delays, such as those a
    // test sets, are therefore not stretched to a second.
    EXPECT_EQ(RideRetryDelay(1, 0s, RetryDelays{100ms, 800ms}), 800ms);
}

// The same error can mean different things by what was asked: a refused look-up says the ride is
// not there, a refused upload fails the ride. Try-laters never fail a ride here, while the third
// 500 in a row does, for a look-up as well as an upload. No answer holds the service rather than
// the ride, so that verdict carries no delay of its own.
TEST(Verdict, WhatAnAnswerMeans) {
    using K = ardvik::ErrorKind;
    using M = Meaning;
    const RetryDelays delays{5s, 30min};
    // The facts are what was asked, the kind of error, the Retry-After, and then the try-laters
    // and the 500s in a row before this answer. The counts leave out the current one: with two
    // try-laters before, this is the third, and the delay is 5 s * 4 = 20 s.
    struct Case {
        const char* what;
        AnswerFacts facts;
        Verdict verdict;
    } cases[] = {
        {"upload stored", {Asked::Upload, K::None, {}}, {M::Done}},
        {"look-up found the ride", {Asked::LookUp, K::None, {}}, {M::Done}},
        {"look-up: not found", {Asked::LookUp, K::Refused, {}}, {M::NotThere}},
        {"look-up: a 500 says nothing either way, so it is not sent yet",
         {Asked::LookUp, K::ServerError, {}},
         {M::RideWaits, 5s}},
        {"look-up: the third 500 in a row", {Asked::LookUp, K::ServerError, {}, 0, 2}, {M::Failed}},
        {"upload refused", {Asked::Upload, K::Refused, {}}, {M::Failed}},
        {"file unreadable", {Asked::Upload, K::File, {}}, {M::Failed}},
        {"no answer to an upload", {Asked::Upload, K::Transport, {}}, {M::ServiceWaits}},
        {"no answer to a look-up", {Asked::LookUp, K::Transport, {}}, {M::ServiceWaits}},
        {"token refused", {Asked::Upload, K::Unauthorized, {}}, {M::SignOut}},
        {"token refused to a look-up", {Asked::LookUp, K::Unauthorized, {}}, {M::SignOut}},
        {"first try later", {Asked::Upload, K::TryLater, {}}, {M::RideWaits, 5s}},
        {"third try later in a row", {Asked::Upload, K::TryLater, {}, 2}, {M::RideWaits, 20s}},
        {"try later with Retry-After", {Asked::Upload, K::TryLater, 90s, 2}, {M::RideWaits, 90s}},
        {"look-up: try later", {Asked::LookUp, K::TryLater, 3s}, {M::RideWaits, 3s}},
        {"first 500", {Asked::Upload, K::ServerError, {}, 0, 0}, {M::RideWaits, 5s}},
        {"second 500 in a row", {Asked::Upload, K::ServerError, {}, 0, 1}, {M::RideWaits, 10s}},
        {"third 500 in a row: failed", {Asked::Upload, K::ServerError, {}, 0, 2}, {M::Failed}},
        {"500 after try-laters counts only 500s",
         {Asked::Upload, K::ServerError, {}, 4, 0},
         {M::RideWaits, 5s}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JudgeAnswer(c.facts, delays), c.verdict) << c.what;
}

// Only a verdict about the service or the session touches the other rides. Without an answer the
// queue is held, and with the token refused it is dropped. The remaining verdicts concern a single
// ride, so the queue goes on to the next step.
TEST(Verdict, WhatTheQueueDoesNext) {
    struct Case {
        Meaning meaning;
        QueueStep step;
    } cases[] = {
        {Meaning::Done, QueueStep::GoOn},
        {Meaning::NotThere, QueueStep::GoOn},
        {Meaning::RideWaits, QueueStep::GoOn},
        {Meaning::Failed, QueueStep::GoOn},
        {Meaning::ServiceWaits, QueueStep::HoldAll},
        {Meaning::SignOut, QueueStep::DropAll},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AfterVerdict(c.meaning), c.step) << int(c.meaning);
}

// The two counts are runs: a try-later adds to its own and clears the 500s, and a 500 does the
// reverse, so {2, 0} followed by a 500 becomes {0, 1}. A stored or refused upload clears both. A
// look-up that finds nothing must leave them, since the upload follows it; clearing there would
// restart the count of 500s on each retry, and the limit of three would not be reached.
TEST(Verdict, FailuresInARow) {
    using K = ardvik::ErrorKind;
    // The first number counts try-laters, the second 500s, in the order of the last two fields of
    // AnswerFacts.
    const Tries none{}, later2{2, 0}, errors2{0, 2};
    struct Case {
        const char* what;
        Tries before;
        Asked asked;
        K kind;
        Tries after;
    } cases[] = {
        {"try later", none, Asked::Upload, K::TryLater, {1, 0}},
        {"try later again", later2, Asked::Upload, K::TryLater, {3, 0}},
        {"try later ends a run of 500s", errors2, Asked::Upload, K::TryLater, {1, 0}},
        {"500", later2, Asked::Upload, K::ServerError, {0, 1}},
        {"500 again", errors2, Asked::Upload, K::ServerError, {0, 3}},
        {"500 to a look-up", errors2, Asked::LookUp, K::ServerError, {0, 3}},
        {"try later to a look-up", none, Asked::LookUp, K::TryLater, {1, 0}},
        {"no answer leaves them", errors2, Asked::Upload, K::Transport, errors2},
        {"nothing sent leaves them", later2, Asked::Upload, K::File, later2},
        {"not found: the upload follows", errors2, Asked::LookUp, K::Refused, errors2},
        {"stored", later2, Asked::Upload, K::None, none},
        {"refused", errors2, Asked::Upload, K::Refused, none},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CountTries(c.before, c.asked, c.kind), c.after) << c.what;
}

// Three steps are checked in turn: HeardFrom tells whether the service was heard at all,
// AfterExchange moves the shared state by that, and MayTry reads the state to decide whether to
// send. What counts is that the service spoke, not what it said, so even a 500 or a 401 brings it
// back up.
TEST(Reach, OneScheduleForTheService) {
    using K = ardvik::ErrorKind;
    // Status 0 means no HTTP answer came. The kind then tells a failed connection from a request
    // that was not sent, and for Unauthorized the status alone makes the difference: 401 is an
    // answer, 0 is no exchange.
    struct Heards {
        K kind;
        long status;
        Heard heard;
    } heards[] = {
        {K::None, 201, Heard::Answer},           {K::Refused, 404, Heard::Answer},
        {K::TryLater, 503, Heard::Answer},       {K::ServerError, 500, Heard::Answer},
        {K::Unauthorized, 401, Heard::Answer},   {K::Refused, 302, Heard::Answer},
        {K::Transport, 0, Heard::NoAnswer},      {K::File, 0, Heard::NoExchange},
        {K::Unauthorized, 0, Heard::NoExchange},
    };
    for (const auto& h : heards)
        EXPECT_EQ(HeardFrom(h.kind, h.status), h.heard) << int(h.kind) << " " << h.status;

    const RetryDelays probes{5s, 60s};
    // A fixed time point instead of the running clock, so the expected probe times are exact.
    const Clock::Steady::time_point t0{};
    const Reach up{};
    // The fields are whether the service is up, the no-answers in a row, and the time of the next
    // probe.
    const Reach down1{false, 1, t0 + 5s};
    // Probe times count from the moment of the exchange, here t0, and the delay uses the count
    // including the new failure: three before makes it the fourth, so 5 s * 8 = 40 s. The tenth
    // would be far above the cap and gets 60 s.
    struct Case {
        const char* what;
        Reach before;
        Heard heard;
        Reach after;
    } cases[] = {
        {"an answer while up", up, Heard::Answer, up},
        {"the first no-answer: probe in 5 s", up, Heard::NoAnswer, down1},
        {"the fourth no-answer in a row", {false, 3, t0}, Heard::NoAnswer, {false, 4, t0 + 40s}},
        {"many no-answers: a minute at most",
         {false, 9, t0},
         Heard::NoAnswer,
         {false, 10, t0 + 60s}},
        {"any answer brings it back", {false, 9, t0 + 60s}, Heard::Answer, up},
        {"nothing sent changes nothing", down1, Heard::NoExchange, down1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AfterExchange(c.before, c.heard, t0, probes), c.after) << c.what;

    // While the service is up, requests go out freely. While it is down they wait until the probe
    // time, and at exactly that time one may go as a probe.
    EXPECT_EQ(MayTry(up, t0), Go::Send);
    EXPECT_EQ(MayTry(down1, t0 + 4s), Go::Wait);
    EXPECT_EQ(MayTry(down1, t0 + 5s), Go::Probe);
}

// True means a look-up has to come before the upload, or a ride whose answer was lost could be
// stored twice. Only a pending ride first recorded in this run and not tried yet is sure to be
// absent. "Re-upload" gives false whatever the history, because it sends as asked.
TEST(Repeat, WhenARideMayAlreadyBeOnTheService) {
    using R = UploadReason;
    const std::string pending = state::StatusPending, failed = state::StatusFailed,
                      uploaded = state::StatusUploaded;
    // The history is the ride's status, whether it was first recorded in this run, and whether it
    // was tried in this run.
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

// A pending ride is due if it starts strictly after the watermark or if it carries an error text.
// The error marks an attempt that waits to be repeated, which keeps the ride due even when the
// watermark has gone past its start. A failed or uploaded ride is not due, however late it starts.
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

// All four conditions have to hold. Each case after the first changes just one fact of the joining
// one, so a failure points at the condition that broke.
TEST(Due, WhoJoinsTheUploadQueue) {
    // The facts are, in order: the ride is due, someone is signed in, the ride is already queued
    // or being sent, and its retry time is still ahead.
    struct Case {
        const char* what;
        QueueFacts facts;
        bool joins;
    } cases[] = {
        {"due, nothing in the way", {true, true, false, false}, true},
        {"not due", {false, true, false, false}, false},
        {"signed out", {true, false, false, false}, false},
        {"queued or being sent already", {true, true, true, false}, false},
        {"its retry time has not come", {true, true, false, true}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinsQueue(c.facts), c.joins) << c.what;
}

// The watermark never passes a ride still owed, nor a file still settling, nor now.
TEST(Watermark, MovesOnlyToAnUploadedRideBeforeEveryRideStillOwed) {
    // Times are seconds relative to now, negative for the past, so the cases read as offsets and
    // do not depend on the real clock.
    const auto t = [](std::int64_t s) { return state::Instant::FromUnix(1750000000 + s); };
    const state::Instant now = t(0);
    auto ride = [&](const char* status, std::int64_t start) {
        state::Activity a;
        a.Status = status;
        a.StartTime = t(start);
        return a;
    };
    using Rides = std::vector<state::Activity>;
    // The watermark goes to the latest uploaded ride that does not start after now and starts
    // strictly before the first pending ride above the current mark. With a mark of -100, a
    // pending ride at -60 and uploads at -80 and -10, it stops at -80. An upload at the same
    // second as the pending ride must not count: IsDue asks for a start after the mark, so a mark
    // of -60 would leave the pending ride at -60 behind.
    struct Case {
        const char* what;
        Rides rides;
        state::Instant current;
        bool settling;
        state::Instant raised;
    } cases[] = {
        {"an uploaded ride after it", {ride("uploaded", -10)}, t(-100), false, t(-10)},
        {"the latest of several",
         {ride("uploaded", -50), ride("uploaded", -10)},
         t(-100),
         false,
         t(-10)},
        {"an earlier ride leaves it", {ride("uploaded", -100)}, t(-10), false, t(-10)},
        {"a pending ride before the uploaded one holds it below itself",
         {ride("pending", -60), ride("uploaded", -80), ride("uploaded", -10)},
         t(-100),
         false,
         t(-80)},
        {"as early as the owed ride: not passed",
         {ride("uploaded", -60), ride("pending", -60)},
         t(-100),
         false,
         t(-100)},
        {"a ride failed for good does not hold it",
         {ride("failed", -60), ride("uploaded", -10)},
         t(-100),
         false,
         t(-10)},
        {"a pending ride older than it (waits for the rider) does not hold it",
         {ride("pending", -200), ride("uploaded", -10)},
         t(-100),
         false,
         t(-10)},
        {"a file still settling holds it", {ride("uploaded", -10)}, t(-100), true, t(-100)},
        {"a ride dated ahead leaves it", {ride("uploaded", +86400 * 30)}, t(-100), false, t(-100)},
        {"a ride dated ahead, and one begun before now",
         {ride("uploaded", +86400 * 30), ride("uploaded", -600)},
         t(-3600),
         false,
         t(-600)},
        {"a ride starting now", {ride("uploaded", 0)}, t(-100), false, t(0)},
        {"from the zero time", {ride("uploaded", -5)}, state::Instant{}, false, t(-5)},
        {"never back", {ride("uploaded", -500)}, t(-10), false, t(-10)},
        {"nothing recorded", {}, t(-10), false, t(-10)},
    };
    // The current watermark comes before now in the argument. Both are Instants, so swapping them
    // would still compile.
    for (const auto& c : cases) {
        EXPECT_EQ(RaisedWatermark({c.rides, c.current, now, c.settling}), c.raised) << c.what;
    }
}

// A watermark ahead of now would keep new rides from being due until the clock passed it: at
// +86400, for a whole day. It goes back to the latest uploaded ride not after now, or to now if
// there is none. An empty result means it is fine as stored, and a mark equal to now already
// counts as fine.
TEST(Watermark, AStoredOneInTheFutureComesBack) {
    const auto t = [](std::int64_t s) { return state::Instant::FromUnix(1750000000 + s); };
    const state::Instant now = t(0);
    auto ride = [&](const char* status, std::int64_t start) {
        state::Activity a;
        a.Status = status;
        a.StartTime = t(start);
        return a;
    };
    using Rides = std::vector<state::Activity>;
    struct Case {
        const char* what;
        Rides rides;
        state::Instant current;
        std::optional<state::Instant> back;
    } cases[] = {
        {"not in the future", {ride("uploaded", -10)}, t(-100), std::nullopt},
        {"now is not the future", {}, now, std::nullopt},
        {"to the latest uploaded ride",
         {ride("uploaded", -900), ride("uploaded", -300), ride("pending", -200)},
         t(+86400),
         t(-300)},
        {"not to a ride dated ahead",
         {ride("uploaded", -300), ride("uploaded", +3600)},
         t(+86400),
         t(-300)},
        {"nothing uploaded: now", {ride("pending", -60), ride("failed", -30)}, t(+1), now},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BroughtBackWatermark({c.rides, c.current, now, false}), c.back) << c.what;
}

// The order of precedence is stop, then a pass, then a dispatch, then sleep. A time equal to now
// has come, and one already past counts the same, so an overdue probe is not lost.
TEST(Wake, WhenTheLoopWorksNext) {
    using A = WakeAction;
    using TP = WakeFacts::TimePoint;
    // An hour past the clock's zero, so the cases that subtract seconds stay at positive times.
    const TP now{std::chrono::hours(1)};
    // The quiet state each case starts from: nothing asked for, and only the timer ahead, 30 s
    // away. A case then sets just the facts it is about.
    auto facts = [&] {
        WakeFacts f;
        f.now = now;
        f.nextFiring = now + 30s;
        return f;
    };
    struct Case {
        const char* what;
        WakeFacts facts;
        Wake wake;
    };
    std::vector<Case> cases;
    cases.push_back({"nothing due: until the timer", facts(), {A::Sleep, now + 30s}});
    {
        auto f = facts();
        f.cancelled = f.triggered = true;
        cases.push_back({"stop comes first", f, {A::Stop}});
    }
    {
        auto f = facts();
        f.triggered = true;
        cases.push_back({"asked for a pass", f, {A::Pass}});
    }
    {
        auto f = facts();
        f.nextFiring = now;
        cases.push_back({"the timer fired", f, {A::Pass}});
    }
    {
        // Both a look and a dispatch are due here. The pass has to win, since a dispatch alone
        // would not look at the file that may have settled.
        auto f = facts();
        f.nextLook = now - 1s;
        f.dispatchAsked = true;
        cases.push_back({"a file may have settled: a pass, which dispatches too", f, {A::Pass}});
    }
    {
        auto f = facts();
        f.dispatchAsked = true;
        cases.push_back({"an upload was recorded", f, {A::Dispatch}});
    }
    {
        auto f = facts();
        f.nextRetry = now;
        cases.push_back({"a ride's retry time came", f, {A::Dispatch}});
    }
    {
        auto f = facts();
        f.nextProbe = now - 5s;
        cases.push_back({"the probe's time came", f, {A::Dispatch}});
    }
    {
        auto f = facts();
        f.nextSaveTry = now;
        cases.push_back({"try saving again", f, {A::Dispatch}});
    }
    {
        // Each of the five times is different and none has come: 30, 20, 9, 5 and 7 s ahead. The
        // probe at 5 s is the earliest, so leaving it out of the minimum would show as a sleep
        // until 7 s.
        auto f = facts();
        f.nextLook = now + 20s;
        f.nextRetry = now + 9s;
        f.nextProbe = now + 5s;
        f.nextSaveTry = now + 7s;
        cases.push_back({"sleeps until the earliest", f, {A::Sleep, now + 5s}});
    }
    for (const auto& c : cases)
        EXPECT_EQ(DecideWake(c.facts), c.wake) << c.what;
}

// Equal paths settle the matter without asking the file system, even if the file has gone since.
// Where they differ, one look decides: if the stored path still names a file, the scanned one is a
// copy and the record stays; if not, the record follows. A name whose invalid byte was stored as
// the replacement character also differs from the scanned name and is handled the same way.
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
        // Counted afresh for each case, since the number of looks is part of what is checked: a
        // needless one would cost a file system access for a file that has not moved.
        int looks = 0;
        // Takes the place of the file system, so the made-up paths of the cases need not exist.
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
