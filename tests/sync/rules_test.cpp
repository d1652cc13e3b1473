// The engine's rule book on its own, one table per rule: when a file is settled, what an
// answer of the service means and what the queue does then, when the service is asked again,
// when a ride may already be on the service, which rides are due, how the watermark moves,
// when the loop wakes, and when a ride's record follows its file to another path.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ardvik/answer.hpp"
#include "state/config.hpp"
#include "sync/due.hpp"
#include "sync/file_moved.hpp"
#include "sync/journal.hpp"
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
    // The zero fill stands for the bytes the helper doesn't set, a 14-byte header's last two among
    // them. `size` must be at least 12, because the mark is written into bytes 8 to 11; the row
    // for a header size below 12 therefore builds a 14-byte header and overwrites its first byte
    // afterwards.
    std::string h(size, '\0');
    // The first byte declares the header's own length, which is why a 12-byte and a 14-byte header
    // with the same data size are complete at different file sizes, 114 and 116 bytes for 100
    // bytes of data.
    h[0] = static_cast<char>(size);
    h[1] = 0x10;
    // The data size goes into bytes 4 to 7, lowest byte first: 9279 is 0x243F and becomes 3F 24 00
    // 00. The mask comes before the cast so that each char takes exactly one byte of the value.
    for (int i = 0; i < 4; ++i)
        h[4 + i] = static_cast<char>((dataSize >> (8 * i)) & 0xFF);
    // The mark must be four characters long. A shorter or longer one would change the header's
    // length, and the sizes worked out in the tables would no longer fit.
    h.replace(8, 4, magic);
    return h;
}

// A file is complete once it holds header, declared data and a two-byte CRC: 14 + 100 + 2 = 116
// bytes, so 115 is incomplete and 400 still complete. Bytes that contradict a FIT header give
// NotFIT even when there are too few for a whole header, while a short start that could still
// become one is Incomplete.
TEST(Settle, HeaderSaysWhetherTheFileIsComplete) {
    using V = HeaderVerdict;
    // `first` is the start of the file and `size` the length of the whole file, so a row can
    // describe a large file by its header alone. With the largest data size the sum is 4294967311;
    // in 32 bits it would wrap to 15, and a file of 1 MiB would pass for complete.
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
    // EXPECT lets the loop run on after a mismatch, so one run reports every wrong row, each by
    // its `what` text.
    for (const auto& c : cases)
        EXPECT_EQ(JudgeHeader(c.first, c.size), c.verdict) << c.what;
}

// Only what the engine saw counts: how long it has seen the file unchanged on its own clock,
// whether it saw the file change, and whether the file's time was from the past when it first
// saw it. A modification time never shortens the wait of a file seen changing, whatever the
// clocks say (a ride written in pieces while the computer's clock runs an hour ahead).
TEST(Settle, UnchangedLongEnoughForWhatTheHeaderSays) {
    using V = HeaderVerdict;
    // The first time is the short wait for a file whose header is complete or no FIT header, the
    // second the long wait for an incomplete one. An incomplete file unchanged for 2 s thus has 5
    // min - 2 s = 4 min 58 s left.
    const SettleTimes times{2s, 5min};
    // The facts are, in order, the header's verdict, how long the file was seen unchanged, whether
    // it was seen changing and whether it was from the past at first sight. The last two are plain
    // bools, so swapping them compiles and turns a row into another case. The decision is whether
    // the file is settled and, if not, how much longer to wait.
    struct Case {
        const char* what;
        SettleFacts facts;
        SettleDecision decision;
    } cases[] = {
        {"complete, just seen", {V::Complete, 0ms, false, false}, {false, 2s}},
        {"complete, nearly", {V::Complete, 1999ms, false, false}, {false, 1ms}},
        {"complete, unchanged long enough", {V::Complete, 2s, false, false}, {true, 0ms}},
        {"complete, seen changing, then unchanged long enough",
         {V::Complete, 2s, true, false},
         {true, 0ms}},
        {"no FIT file, unchanged long enough", {V::NotFIT, 2s, false, false}, {true, 0ms}},
        {"no FIT file, not yet", {V::NotFIT, 1s, false, false}, {false, 1s}},
        {"incomplete, a settle time is not enough",
         {V::Incomplete, 2s, true, false},
         {false, 4min + 58s}},
        {"incomplete, nearly stale", {V::Incomplete, 4min + 59s, true, false}, {false, 1s}},
        {"incomplete, stale", {V::Incomplete, 5min, true, false}, {true, 0ms}},
        {"a crashed recorder's file from the past, first sight",
         {V::Incomplete, 0ms, false, true},
         {false, 2s}},
        {"a crashed recorder's file from the past, unchanged for the settle time",
         {V::Incomplete, 2s, false, true},
         {true, 0ms}},
        {"incomplete, first seen old, then seen growing: the file's time no longer counts",
         {V::Incomplete, 2s, true, false},
         {false, 4min + 58s}},
        {"incomplete, not from the past at first sight",
         {V::Incomplete, 2s, false, false},
         {false, 4min + 58s}},
    };
    // The wait left is the applicable limit minus the unchanged time, and reaching the limit
    // exactly settles the file: 1999 ms leaves 1 ms, 2 s leaves nothing. An incomplete file gets
    // the short limit when it was from the past and has not been seen changing.
    for (const auto& c : cases)
        EXPECT_EQ(DecideSettle(c.facts, times), c.decision) << c.what;
    // A settle time of zero takes a complete file at first sight.
    EXPECT_TRUE(DecideSettle({V::Complete, 0ms, false, false}, SettleTimes{0ms, 5min}).settled);

    // From the past: older than the long wait and not in the future, on the wall clock.
    using Wall = std::chrono::system_clock;
    // A fixed moment far from the clock's epoch keeps the result independent of the machine's
    // clock and leaves room to subtract.
    const Wall::time_point now = Wall::time_point(std::chrono::hours(500000));
    EXPECT_TRUE(FromThePast(now - 6min, now, 5min));
    // Exactly as old as the long wait counts as from the past.
    EXPECT_TRUE(FromThePast(now - 5min, now, 5min));
    EXPECT_FALSE(FromThePast(now - 4min, now, 5min));
    EXPECT_FALSE(FromThePast(now + 1h, now, 5min)) << "dated ahead: proves nothing";
}

// The delay is the first one doubled for every failure after the first: nine failures give 5 s *
// 2^8 = 1280 s, and the tenth would give 2560 s, which the cap cuts to 30 min. Zero failures count
// like one, and a million must give the cap too, not an overflowed product or shift.
TEST(Retry, DelayDoublesUpToTheCap) {
    const RetryDelays delays{5s, 30min};
    struct Case {
        int failures;
        std::chrono::milliseconds delay;
    } cases[] = {{0, 5s},    {1, 5s},     {2, 10s},    {3, 20s},        {4, 40s},
                 {9, 1280s}, {10, 30min}, {11, 30min}, {1000000, 30min}};
    for (const auto& c : cases)
        EXPECT_EQ(RetryDelay(c.failures, delays), c.delay) << c.failures;
    // The cap need not be one of the doubled values: 100 ms, 200 ms, then 250 ms in place of 400
    // ms.
    EXPECT_EQ(RetryDelay(3, RetryDelays{100ms, 250ms}), 250ms);
    // The probes of a service in trouble: 5 s, then every 10 s.
    const RetryDelays probes{5s, 10s};
    // The delays are gathered in a row so that one comparison checks the whole sequence, including
    // that it stays at the cap after reaching it.
    std::vector<std::chrono::milliseconds> got;
    for (int n = 1; n <= 4; ++n)
        got.push_back(RetryDelay(n, probes));
    EXPECT_EQ(got, (std::vector<std::chrono::milliseconds>{5s, 10s, 10s, 10s}));
}

// A Retry-After replaces the doubled delay, even when it is shorter: after five failures the
// doubling would give 80 s, but the service's 7 s holds. It is then kept between one second and
// the cap, so 0 s becomes 1 s and 3 h becomes 30 min. Without one, the doubling applies.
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
    // In the failure message, -1 stands for an answer without Retry-After, to tell it from a real
    // 0.
    for (const auto& c : cases) {
        EXPECT_EQ(RideRetryDelay(c.failures, c.retryAfter, delays), c.delay)
            << c.failures << " " << (c.retryAfter ? c.retryAfter->count() : -1);
    }
    // When the cap is below the one-second minimum, the cap wins, so the minimum has to be applied
    // first and the cap after it.
    EXPECT_EQ(RideRetryDelay(1, 0s, RetryDelays{100ms, 800ms}), 800ms);
}

// What each answer means, from the bytes the service sent to the engine's verdict: the
// client reads the answer (ardvik/answer.hpp), the rule judges it. A look-up proves the ride
// there only with its record, and not there only with a 404; anything else leaves it unsent,
// to be asked again. An upload's success stores the ride, whatever its body says.
TEST(Verdict, WhatAnAnswerMeans) {
    using M = Meaning;
    // The two schedules start alike and part at the third step, 20 s against 10 s. An expectation
    // at the first step, such as 5 s, can't show which one was used; the rows with earlier tries
    // further down do.
    const RetryDelays rideDelays{5s, 30min}, probeDelays{5s, 10s};
    // The look-up asks for the ride "ride", so a record naming another external ID is no proof.
    // `unread` gives the reason the body could not be read whole; when it is set, even a body that
    // parses as a good record proves nothing.
    auto lookUp = [](long status, std::string body, std::string unread = "") {
        return ardvik::LookupAnswer(ardvik::Answer{status, std::move(body), {}, std::move(unread)},
                                    "ride");
    };
    // An upload is read without an expected ride ID. A success status is enough, so the rows vary
    // the body and `unread` and still expect Done.
    auto upload = [](long status, std::string body, std::string unread = "") {
        return ardvik::UploadAnswer(ardvik::Answer{status, std::move(body), {}, std::move(unread)});
    };
    // With no status and no body there is nothing for the client to read, so this outcome is made
    // directly as a transport failure.
    auto noAnswer = [] {
        return ardvik::Outcome<ardvik::Activity>::failure("could not reach the Ardvik service: x",
                                                          ardvik::ErrorKind::Transport);
    };
    // `remoteID` matters in rows that expect Done. Left out, it is empty and demands that no ID
    // was kept: an upload whose ID is too long, holds control characters or could not be read is
    // stored all the same, just without an ID. The same unusable ID in a look-up leaves the ride
    // waiting.
    struct Case {
        const char* what;
        Asked asked;
        ardvik::Outcome<ardvik::Activity> answer;
        Verdict verdict;
        std::string remoteID = "";
    } cases[] = {
        // Look-ups.
        {"look-up: 200 with this ride's record",
         Asked::LookUp,
         lookUp(200, R"({"id":"a1","external_activity_id":"ride"})"),
         {M::Done},
         "a1"},
        {"look-up: 200 naming another ride",
         Asked::LookUp,
         lookUp(200, R"({"id":"a1","external_activity_id":"other"})"),
         {M::RideWaits, 5s}},
        {"look-up: 200 {}", Asked::LookUp, lookUp(200, "{}"), {M::RideWaits, 5s}},
        {"look-up: 200 null", Asked::LookUp, lookUp(200, "null"), {M::RideWaits, 5s}},
        {"look-up: 200 cut off", Asked::LookUp, lookUp(200, R"({"id":"par)"), {M::RideWaits, 5s}},
        {"look-up: 200 cut short on the wire",
         Asked::LookUp,
         lookUp(200, R"({"id":"a1"})", "it was cut short"),
         {M::RideWaits, 5s}},
        {"look-up: 200 HTML page",
         Asked::LookUp,
         lookUp(200, "<html>ok</html>"),
         {M::RideWaits, 5s}},
        {"look-up: 200 with an ID no program keeps",
         Asked::LookUp,
         lookUp(200, R"({"id":")" + std::string(300, 'x') + R"("})"),
         {M::RideWaits, 5s}},
        {"look-up: 404", Asked::LookUp, lookUp(404, "not found"), {M::NotThere}},
        {"look-up: 401", Asked::LookUp, lookUp(401, "expired"), {M::SignOut}},
        {"look-up: 403, which retrying cannot change",
         Asked::LookUp,
         lookUp(403, "no"),
         {M::Failed}},
        {"look-up: 429", Asked::LookUp, lookUp(429, "slow down"), {M::RideWaits, 5s}},
        {"look-up: 408", Asked::LookUp, lookUp(408, "too slow"), {M::RideWaits, 5s}},
        {"look-up: 500", Asked::LookUp, lookUp(500, "oops"), {M::ServiceWaits}},
        {"look-up: 503", Asked::LookUp, lookUp(503, "maintenance"), {M::ServiceWaits}},
        {"look-up: no answer", Asked::LookUp, noAnswer(), {M::ServiceWaits}},
        // Uploads.
        {"upload: 201 with an ID", Asked::Upload, upload(201, R"({"id":"a1"})"), {M::Done}, "a1"},
        {"upload: 200 too large to read: stored, its ID unknown",
         Asked::Upload,
         upload(200, "", "it is larger than 4 MiB"),
         {M::Done}},
        {"upload: 200 that is not JSON: stored, its ID unknown",
         Asked::Upload,
         upload(200, "<html>ok</html>"),
         {M::Done}},
        {"upload: 201 with an ID of 4 MB: stored, no such ID kept",
         Asked::Upload,
         upload(201, R"({"id":")" + std::string(4000000, 'x') + R"("})"),
         {M::Done}},
        {"upload: 201 with control characters in its ID",
         Asked::Upload,
         upload(201, R"({"id":"a
1"})"),
         {M::Done}},
        {"upload: 400", Asked::Upload, upload(400, "bad file"), {M::Failed}},
        {"upload: 404", Asked::Upload, upload(404, "no such endpoint"), {M::Failed}},
        {"upload: 401", Asked::Upload, upload(401, "expired"), {M::SignOut}},
        {"upload: 429", Asked::Upload, upload(429, "slow down"), {M::RideWaits, 5s}},
        {"upload: 500", Asked::Upload, upload(500, "oops"), {M::ServiceWaits}},
        {"upload: 502", Asked::Upload, upload(502, "bad gateway"), {M::ServiceWaits}},
        {"upload: 504", Asked::Upload, upload(504, "gateway timeout"), {M::ServiceWaits}},
        {"upload: no answer", Asked::Upload, noAnswer(), {M::ServiceWaits}},
    };
    // The rule sees the kind of the outcome and its Retry-After, together with what was asked; the
    // error text and the body don't reach it. That is why the same table can test the client's
    // reading and the engine's judgement in one go.
    for (const auto& c : cases) {
        const AnswerFacts facts{c.asked, c.answer.kind, c.answer.retryAfter};
        EXPECT_EQ(JudgeAnswer(facts, rideDelays, probeDelays), c.verdict) << c.what;
        // The ID is compared for Done alone, since other verdicts make no promise about the value.
        if (c.verdict.meaning == M::Done) {
            EXPECT_EQ(c.answer.value.ID, c.remoteID) << c.what;
        }
    }

    // Answers in a row.
    using K = ardvik::ErrorKind;
    // These rows skip the client and give the facts directly. After Retry-After come the earlier
    // try-later answers, the earlier unclear look-ups and how long server errors have lasted. The
    // counts leave out the present answer: 2 means this is the third, so a try-later waits 5 s * 4
    // = 20 s, while an unclear look-up follows the probe schedule and waits 10 s.
    struct Row {
        const char* what;
        AnswerFacts facts;
        Verdict verdict;
    } rows[] = {
        {"third try later in a row", {Asked::Upload, K::TryLater, {}, 2}, {M::RideWaits, 20s}},
        {"try later with Retry-After", {Asked::Upload, K::TryLater, 90s, 2}, {M::RideWaits, 90s}},
        {"look-up: try later with Retry-After",
         {Asked::LookUp, K::TryLater, 3s},
         {M::RideWaits, 3s}},
        {"the third look-up in a row that proves nothing: the service's cap",
         {Asked::LookUp, K::Unclear, {}, 0, 2},
         {M::RideWaits, 10s}},
        {"server errors for 29 minutes: still waits",
         {Asked::Upload, K::ServerError, {}, 0, 0, 29min},
         {M::ServiceWaits}},
        {"server errors only, for half an hour: failed",
         {Asked::Upload, K::ServerError, {}, 0, 0, 30min},
         {M::Failed}},
        {"to a look-up too", {Asked::LookUp, K::ServerError, {}, 0, 0, 31min}, {M::Failed}},
        {"file unreadable", {Asked::Upload, K::File, {}}, {M::Failed}},
    };
    // Half an hour of server errors is an inclusive limit: 29 min still waits for the service, 30
    // min fails the ride. This keeps one ride that the service chokes on from holding the queue
    // for good.
    for (const auto& r : rows)
        EXPECT_EQ(JudgeAnswer(r.facts, rideDelays, probeDelays), r.verdict) << r.what;
}

// Trouble that belongs to one ride lets the queue go on to the next. ServiceWaits holds the whole
// queue, because the following rides would meet the same service, and SignOut drops it, because no
// ride can be sent without a sign-in.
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
    // The cast to int is for the message: a scoped enum can't be streamed as it is.
    for (const auto& c : cases)
        EXPECT_EQ(AfterVerdict(c.meaning), c.step) << int(c.meaning);
}

// CountTries turns the state before an answer into the state after it, and those counts are what
// JudgeAnswer takes as its earlier tries. A run is broken by a different kind of answer, so at
// most one of the three fields is set in each expected state.
TEST(Verdict, AnswersInARow) {
    using K = ardvik::ErrorKind;
    // t0 lies an hour after the clock's zero, so a start time that was kept can't be mistaken for
    // an empty one. t1 is the moment of the answer being counted.
    const Clock::Steady::time_point t0{std::chrono::hours(1)}, t1 = t0 + 10min;
    // The fields are the try-later answers in a row, the unclear look-ups in a row and the start
    // of the current run of server errors.
    const Tries none{}, later2{2, 0, {}}, unclear1{0, 1, {}}, errorsSince{0, 0, t0};
    struct Case {
        const char* what;
        Tries before;
        Asked asked;
        K kind;
        Tries after;
    } cases[] = {
        {"try later", none, Asked::Upload, K::TryLater, {1, 0, {}}},
        {"try later again", later2, Asked::Upload, K::TryLater, {3, 0, {}}},
        {"try later ends a run of server errors",
         errorsSince,
         Asked::Upload,
         K::TryLater,
         {1, 0, {}}},
        {"the first server error starts the run",
         later2,
         Asked::Upload,
         K::ServerError,
         {0, 0, t1}},
        {"a later one keeps its start", errorsSince, Asked::Upload, K::ServerError, {0, 0, t0}},
        {"to a look-up too", errorsSince, Asked::LookUp, K::ServerError, {0, 0, t0}},
        {"a look-up that proves nothing", unclear1, Asked::LookUp, K::Unclear, {0, 2, {}}},
        {"...ends a run of server errors", errorsSince, Asked::LookUp, K::Unclear, {0, 1, {}}},
        {"no answer leaves them", errorsSince, Asked::Upload, K::Transport, errorsSince},
        {"nothing sent leaves them", later2, Asked::Upload, K::File, later2},
        {"not found: the upload follows", errorsSince, Asked::LookUp, K::NotFound, errorsSince},
        {"stored", later2, Asked::Upload, K::None, none},
        {"refused", errorsSince, Asked::Upload, K::Refused, none},
    };
    // Two try-laters followed by a server error give {0, 0, t1}: the count is cleared and the run
    // starts now. A further server error keeps the old start, or the half-hour limit would never
    // be reached. No answer, an unreadable file and a 404 to a look-up leave the state alone;
    // success and refusal clear it.
    for (const auto& c : cases)
        EXPECT_EQ(CountTries(c.before, c.asked, c.kind, t1), c.after) << c.what;
}

TEST(Reach, OneScheduleForTheService) {
    using K = ardvik::ErrorKind;
    // The status is needed beside the kind because Unauthorized occurs both ways: with 401 the
    // service answered, with 0 nothing was sent. Any answer but a server error shows the service
    // is working, even a refusal or one that is unclear.
    struct Heards {
        K kind;
        long status;
        Heard heard;
    } heards[] = {
        {K::None, 201, Heard::Answer},
        {K::NotFound, 404, Heard::Answer},
        {K::TryLater, 429, Heard::Answer},
        {K::ServerError, 500, Heard::ServerError},
        {K::ServerError, 503, Heard::ServerError},
        {K::Unclear, 200, Heard::Answer},
        {K::Unauthorized, 401, Heard::Answer},
        {K::Refused, 302, Heard::Answer},
        {K::Transport, 0, Heard::NoAnswer},
        {K::Unreached, 0, Heard::NoAnswer},
        {K::File, 0, Heard::NoExchange},
        {K::Unauthorized, 0, Heard::NoExchange},
    };
    for (const auto& h : heards)
        EXPECT_EQ(HeardFrom(h.kind, h.status), h.heard) << int(h.kind) << " " << h.status;

    // Asked again 5 s, then every 10 s, from the start of the exchange that failed.
    const RetryDelays probes{5s, 10s};
    const Clock::Steady::time_point t0{};
    const Reach up{};
    // The fields are whether the service is up, the failures in a row, whether the last one was a
    // server error, and when the next probe may go out.
    const Reach down1{false, 1, false, t0 + 5s};
    struct Case {
        const char* what;
        Reach before;
        Heard heard;
        Reach after;
    } cases[] = {
        {"an answer while up", up, Heard::Answer, up},
        {"the first no-answer: probe in 5 s", up, Heard::NoAnswer, down1},
        {"a server error counts alike", up, Heard::ServerError, {false, 1, true, t0 + 5s}},
        {"the second: 10 s", down1, Heard::NoAnswer, {false, 2, false, t0 + 10s}},
        {"many: never more than 10 s",
         {false, 9, false, t0},
         Heard::NoAnswer,
         {false, 10, false, t0 + 10s}},
        {"any good answer brings it back", {false, 9, true, t0 + 10s}, Heard::Answer, up},
        {"nothing sent changes nothing", down1, Heard::NoExchange, down1},
    };
    // The failure count picks the delay, and the delay is added to the start of the exchange: from
    // one failure to two gives t0 + 10 s. An answer resets everything to the up state however long
    // the trouble lasted, while NoExchange keeps both the count and the planned probe.
    for (const auto& c : cases)
        EXPECT_EQ(AfterExchange(c.before, c.heard, t0, probes), c.after) << c.what;

    EXPECT_EQ(MayTry(up, t0), Go::Send);
    // Before the probe's time nothing may go out; at exactly that time one request may, as a probe
    // and not as normal sending.
    EXPECT_EQ(MayTry(down1, t0 + 4s), Go::Wait);
    EXPECT_EQ(MayTry(down1, t0 + 5s), Go::Probe);
    // A probe that waited its whole 10 s limit for nothing is followed at once.
    const Reach afterHang = AfterExchange(down1, Heard::NoAnswer, t0 + 5s, probes);
    // The failed probe began at t0 + 5 s, so the next is due 10 s after that, at t0 + 15 s, which
    // is the very moment the hanging one gave up. Counting from its end would put the next one at
    // t0 + 25 s.
    EXPECT_EQ(MayTry(afterHang, t0 + 5s + 10s), Go::Probe);
}

// The question decides whether a look-up has to come before the upload, to avoid storing a ride
// twice. A ride is known to be absent when it was first recorded in this run and has not been
// tried; a pending one from an earlier run may have been sent before the program ended. A
// re-upload is the rider's explicit wish, so its rows expect false even for an uploaded ride.
TEST(Repeat, WhenARideMayAlreadyBeOnTheService) {
    using R = UploadReason;
    const std::string pending = state::StatusPending, failed = state::StatusFailed,
                      uploaded = state::StatusUploaded;
    // The history holds the stored status, whether the ride is new in this run and whether an
    // upload of it was already tried in this run.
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

    // Which answers to an upload say what became of it (the journal then forgets it).
    using K = ardvik::ErrorKind;
    // The status matters for server errors alone: 500 and 503 settle the matter, but a 502 or 504
    // comes from a gateway, and the upload may have got through behind it. In the same way
    // Unreached proves nothing was delivered, while Transport may be an answer lost after the ride
    // was stored.
    struct Proof {
        K kind;
        long status;
        bool proves;
    } proofs[] = {
        {K::None, 201, true},         {K::File, 0, true},           {K::Unauthorized, 401, true},
        {K::TryLater, 429, true},     {K::NotFound, 404, true},     {K::Refused, 400, true},
        {K::Unreached, 0, true},      {K::ServerError, 500, true},  {K::ServerError, 503, true},
        {K::ServerError, 502, false}, {K::ServerError, 504, false}, {K::ServerError, 524, false},
        {K::Transport, 0, false},     {K::Unclear, 200, false},
    };
    for (const auto& p : proofs)
        EXPECT_EQ(ProvesUploadOutcome(p.kind, p.status), p.proves)
            << int(p.kind) << " " << p.status;
}

// A ride whose upload began and was not answered is looked up only once the upload's whole
// time limit has passed since it began: by the steady clock (which a clock set forward does
// not move), else by the calendar.
TEST(Journal, AnUnansweredUploadIsLookedUpOnceItCouldHaveLanded) {
    using Wall = std::chrono::system_clock;
    using Steady = std::chrono::steady_clock;
    // Both clocks are read at the same moment and kept as a pair. Fixed values well above zero let
    // the rows step backwards by hours without going below the clock's epoch.
    const UploadBegun now{Wall::time_point(std::chrono::hours(500000)),
                          Steady::time_point(std::chrono::hours(100))};
    // The two ages are given separately so that the clocks can disagree. A negative wall age puts
    // the start in the calendar's future, as when the clock was set back after the upload began.
    auto before = [&](std::chrono::milliseconds wall, std::chrono::milliseconds steady) {
        return UploadBegun{now.wall - wall, now.steady - steady};
    };
    struct Case {
        const char* what;
        UploadBegun began;
        std::chrono::milliseconds wait;
    } cases[] = {
        {"began just now", before(0s, 0s), 90s},
        {"began 60 s ago (killed, started again)", before(60s, 60s), 30s},
        {"began long ago: at once", before(1h, 1h), 0s},
        {"the calendar set a day forward meanwhile: the steady clock counts", before(24h, 10s),
         80s},
        {"the calendar set back meanwhile: the steady clock counts", before(-24h, 10s), 80s},
        {"the system started again since, 30 s by the calendar",
         {now.wall - 30s, now.steady + 1h},
         60s},
        {"the system started again and the calendar set back: a whole limit",
         {now.wall + 1h, now.steady + 1h},
         90s},
    };
    // The wait is the limit minus the age, not below zero: an age of 10 s by the steady clock
    // leaves 80 s. A steady start later than now can only come from before a restart of the
    // system, so the calendar decides: 30 s ago leaves 60 s. If that start is in the future too,
    // no age is known and the whole 90 s apply.
    for (const auto& c : cases)
        EXPECT_EQ(LeftToLand(c.began, now, 90s), c.wait) << c.what;
}

// A ride must be pending to be due; failed and uploaded ones are not, even when noted as owed. A
// pending ride then needs one of three grounds: it starts after the watermark, it was noted as
// owed, or it carries an error from an earlier try.
TEST(Due, PendingAndNewOrWaitingToBeRetried) {
    const auto mark = state::Instant::FromUnix(1750000000);
    // `offset` is in seconds from the watermark, so +1 is the first start that counts as new and 0
    // is not.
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
        bool notedOwed;
        bool due;
    } cases[] = {
        {"new ride", ride("pending", +1, ""), false, true},
        {"as old as the watermark", ride("pending", 0, ""), false, false},
        {"older: waits for Upload all", ride("pending", -60, ""), false, false},
        {"older, noted owed when recorded (the watermark came back from the future)",
         ride("pending", -60, ""), true, true},
        {"older, its retry waiting", ride("pending", -60, "could not reach the Ardvik service: x"),
         false, true},
        {"failed for good", ride("failed", +60, "upload failed: bad"), true, false},
        {"uploaded", ride("uploaded", +60, ""), true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDue(c.ride, mark, c.notedOwed), c.due) << c.what;
}

// The facts are, in order: due, signed in, already queued or being sent, and retry time still
// ahead. The first row meets every condition and each other row spoils exactly one, so a condition
// dropped from the rule shows up as its own failure.
TEST(Due, WhoJoinsTheUploadQueue) {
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
    // Times are seconds relative to `now`, so a negative number is the past and a smaller one is
    // earlier.
    const auto t = [](std::int64_t s) { return state::Instant::FromUnix(1750000000 + s); };
    const state::Instant now = t(0);
    auto ride = [&](const char* status, std::int64_t start) {
        state::Activity a;
        a.Status = status;
        a.StartTime = t(start);
        return a;
    };
    using Rides = std::vector<state::Activity>;
    // `current` is the watermark before and `raised` the one expected after; where nothing may
    // move, the two are equal. `settling` freezes the watermark altogether, since the start time
    // of a ride in an unread file is not known and could be earlier than the new mark.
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
    for (const auto& c : cases) {
        // The result is the latest uploaded ride after the current mark, not after now and
        // strictly before the earliest pending ride that is itself after the mark. With the mark
        // at -100, a pending ride at -60 rules out the upload at -10 and leaves -80. A pending
        // ride at -200 is already behind the mark and has no say.
        EXPECT_EQ(RaisedWatermark({c.rides, c.current, now, c.settling}), c.raised) << c.what;
    }
}

// A watermark in the future comes back to the latest recorded ride that is not in the
// future, whatever its status, or to the zero time: no ride the rider was left goes up by
// itself, and a ride begun around a step of the clock back is later than it.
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
    // The type is 64 bits wide like the offsets it is added to, so whole days can be multiplied
    // and negated without a conversion.
    constexpr std::int64_t kDay = 86400;
    // An empty `back` means the stored watermark is left as it is, which differs from being
    // brought back to the zero time, the expected value when no recorded ride starts before now.
    struct Case {
        const char* what;
        Rides rides;
        state::Instant current;
        std::optional<state::Instant> back;
    } cases[] = {
        {"not in the future", {ride("uploaded", -10)}, t(-100), std::nullopt},
        {"now is not the future", {}, now, std::nullopt},
        {"to the latest uploaded ride",
         {ride("uploaded", -900), ride("uploaded", -300)},
         t(+kDay),
         t(-300)},
        {"no further than a ride the rider was left (5 days old, uploaded 10 days ago)",
         {ride("uploaded", -10 * kDay), ride("pending", -5 * kDay)},
         t(+kDay),
         t(-5 * kDay)},
        {"nor a ride failed for good",
         {ride("uploaded", -900), ride("failed", -30)},
         t(+1),
         t(-30)},
        {"not to a ride dated ahead",
         {ride("uploaded", -300), ride("uploaded", +3600)},
         t(+kDay),
         t(-300)},
        {"the clock set a day back: the rides of the last day are ahead of it",
         {ride("uploaded", -kDay - 7200), ride("uploaded", +kDay - 600),
          ride("uploaded", +kDay - 20)},
         t(+kDay - 20),
         t(-kDay - 7200)},
        {"nothing recorded before now: the zero time",
         {ride("uploaded", +kDay - 20)},
         t(+kDay),
         state::Instant{}},
        {"not to a pending ride noted as owed: it goes up whatever",
         {ride("uploaded", -900), ride("pending", -60)},
         t(+kDay),
         t(-900)},
    };
    // The set is passed for every row, but the rides have no external ID unless one is given
    // below, so it has no effect on the other rows.
    const std::set<std::string> owed = {"owed"};
    for (auto& c : cases) {
        // The row is found by the start of its text, so the two must be changed together. Its
        // second ride is the pending one; without the ID it would count as an ordinary ride, and
        // the result would be -60 instead of -900.
        if (std::string(c.what).rfind("not to a pending ride noted", 0) == 0)
            c.rides[1].ExternalID = "owed";
        // A mark equal to now is left alone; a later one falls to the latest ride not after now,
        // skipping pending rides noted as owed. With an upload at -10 days and an unowed pending
        // ride at -5 days it stops at -5 days: one step further back and that old ride would count
        // as new and be sent.
        EXPECT_EQ(BroughtBackWatermark({c.rides, c.current, now, false, &owed}), c.back) << c.what;
    }
}

// The actions have a fixed order: Stop, then Pass, then Dispatch, then Sleep until the nearest
// time. A pass includes the dispatch, so when both are wanted it must win, or the files would have
// to wait for another turn.
TEST(Wake, WhenTheLoopWorksNext) {
    using A = WakeAction;
    using TP = WakeFacts::TimePoint;
    const TP now{std::chrono::hours(1)};
    // Each row starts from the same quiet state, with the timer 30 s away and nothing asked for,
    // and changes just the fields it is about. The times a row doesn't set must therefore not wake
    // the loop.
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
        // With a pass asked for at the same time, the loop must still stop instead of starting
        // more work.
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
        // A time equal to now has come. If the comparison were strict, a loop that woke exactly on
        // time would go back to sleep for no time at all.
        f.nextFiring = now;
        cases.push_back({"the timer fired", f, {A::Pass}});
    }
    {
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
        // A time already behind now still counts, so a probe that came due while the loop was busy
        // is made up for.
        f.nextProbe = now - 5s;
        cases.push_back({"the probe's time came", f, {A::Dispatch}});
    }
    {
        auto f = facts();
        f.nextSaveTry = now;
        cases.push_back({"try saving again", f, {A::Dispatch}});
    }
    {
        // All four optional times are set along with the timer at 30 s, and the earliest is
        // neither the first nor the last assigned. The loop must wake for the probe at 5 s, ahead
        // of saving at 7 s and the retry at 9 s.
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

// The record follows when the stored path differs from the scanned one and no longer names a file.
// If the stored path still names one, the scanned file is a copy and the record stays. Equal paths
// need no move, even when the file has gone since.
TEST(FileMoved, TheRecordFollowsOnlyWhenItsPathNamesNothing) {
    // In the row with the name that is not UTF-8, the state file holds the replacement character
    // EF BF BD where the disk has the byte FF. The strings differ though the file never moved, and
    // because the stored spelling names nothing, the record takes the scanned path.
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
        // The check is passed as a callable, so the rule can leave it out. Counting the calls
        // proves that equal paths are settled without asking the file system, and that otherwise
        // one question is enough.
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
