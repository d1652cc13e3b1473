// What rows, lines and the tray tell the rider, from the stored rides and the engine's status.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <QDateTime>

#include "qstring_printer.hpp"
#include "ui/ride_list.hpp"
#include "ui/ride_state.hpp"

namespace zorvelin::testing {
namespace {

using ui::RideState;
using Clock = std::chrono::system_clock;

// 2025-03-01 at `hour`:`minute` in the local zone.
Clock::time_point localTime(int hour, int minute) {
    // No zone is given, so Qt reads the date and time as local. The texts that print these times
    // as hours and minutes therefore come out the same wherever the test runs.
    QDateTime t(QDate(2025, 3, 1), QTime(hour, minute));
    return Clock::time_point(std::chrono::seconds(t.toSecsSinceEpoch()));
}

// The fixed point that ride() counts from: a ride with offset -10 started ten seconds before the
// watermark, one with 0 exactly on it. In UTC it is 2025-06-15 15:06:40, which matters where a
// test counts the uploads of that day.
const state::Instant kWatermark = state::Instant::FromUnix(1750000000);

// The offset is in seconds from kWatermark. UploadedAt keeps its default, so a test that cares
// about the upload time has to set it itself, even for a ride whose status is "uploaded".
state::Activity ride(std::string id, std::int64_t startOffset, std::string status,
                     std::string error = "") {
    state::Activity a;
    a.ExternalID = std::move(id);
    a.StartTime = state::Instant::FromUnix(kWatermark.UnixSeconds() + startOffset);
    a.Status = std::move(status);
    a.Error = std::move(error);
    return a;
}

// Starts in lower case, as stored. The row's detail is expected to raise the first letter, alone
// or after "Will retry at 07:45 — ".
const std::string kUnreachable = "could not reach the Ardvik service: Couldn't connect to server";

// One engine status serves all the cases, and a ride meets it through its ID. What the engine is
// doing wins over what is stored: "busy" is stored as failed with an error, yet shows as uploading
// and its old error is hidden.
TEST(RideState, StateAndDetailOfARow) {
    sync::EngineStatus engine;
    engine.uploading = {"busy"};
    // Just "later" has a time here, so its detail names 07:45. "soon" also has an error to retry
    // after but no entry, and its detail says "Will retry" without a time.
    engine.retryAt = {{"later", localTime(7, 45)}};
    engine.owed = {"owed"};
    struct Case {
        state::Activity ride;
        state::Instant watermark;
        RideState state;
        QString detail;
    } cases[] = {
        {ride("up", -10, "uploaded"), kWatermark, RideState::Uploaded, ""},
        {ride("up (1)", -10, "uploaded", "Same ride as up; not uploaded again"), kWatermark,
         RideState::Uploaded, "Same ride as up; not uploaded again"},
        {ride("bad", -10, "failed", kUnreachable), kWatermark, RideState::Failed,
         "Could not reach the Ardvik service: Couldn't connect to server"},
        {ride("bad", 10, "failed"), kWatermark, RideState::Failed, "Upload failed"},
        {ride("busy", -10, "failed", "api error: 500"), kWatermark, RideState::Uploading,
         "Uploading …"},
        {ride("new", 10, "pending"), kWatermark, RideState::Upcoming, "Uploads by itself"},
        {ride("later", 10, "pending", kUnreachable), kWatermark, RideState::Retrying,
         "Will retry at 07:45 — Could not reach the Ardvik service: Couldn't connect to server"},
        {ride("soon", 10, "pending", "api error: try later"), kWatermark, RideState::Retrying,
         "Will retry — Api error: try later"},
        {ride("old", -10, "pending"), kWatermark, RideState::WaitsForRider,
         "Waits for \"Upload all pending\""},
        // Noted as owed when it was recorded: it goes up whatever the watermark says now.
        {ride("owed", -10, "pending"), kWatermark, RideState::Upcoming, "Uploads by itself"},
        {ride("same", 0, "pending"), kWatermark, RideState::WaitsForRider,
         "Waits for \"Upload all pending\""},
        // An older ride whose upload failed for a reason worth another try is tried again
        // by itself, like a newer one.
        {ride("old", -10, "pending", "api error: try later"), kWatermark, RideState::Retrying,
         "Will retry — Api error: try later"},
        // Before the first pass has set the watermark nothing is known to wait.
        {ride("first", -10, "pending"), state::Instant(), RideState::Upcoming, "Uploads by itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ride.ExternalID + " " + c.ride.Status.str() + " " + c.ride.Error.str());
        // The state found here, not the expected one, goes on to rideDetail, so the pair is tested
        // as a row would use it: a wrong state usually shows up as a wrong text too.
        RideState state = ui::rideState(c.ride, c.watermark, engine);
        EXPECT_EQ(static_cast<int>(state), static_cast<int>(c.state));
        EXPECT_EQ(ui::rideDetail(c.ride, state, engine), c.detail);
    }
}

// Each part of the line stands only if its value is there: a summary with nothing set gives an
// empty line, not a row of zeros.
TEST(RideState, TheSummaryLineOfARide) {
    fit::RideSummary full;
    full.elapsedMs = 3735000;  // 1:02:15
    // In centimetres: 34.215 km, shown as 34.2 km, or 21.26 miles, shown as 21.3 mi.
    full.distanceCm = 3421500;
    // Power is rounded, not cut: 204.6 becomes 205 W, while the heart rate of 148.2 below becomes
    // 148 bpm.
    full.avgPowerW = 204.6;
    full.avgHeartRateBpm = 148.2;
    fit::RideSummary shortRide;
    // One millisecond short of a minute. Elapsed time is cut to whole seconds, so this gives 00:59
    // where rounding would give 01:00. Below an hour the hours are left out.
    shortRide.elapsedMs = 59'999;
    shortRide.avgPowerW = 0;  // no power meter
    shortRide.avgHeartRateBpm = 0;
    struct {
        fit::RideSummary summary;
        bool imperial;
        QString line;
    } cases[] = {
        {full, false, "1:02:15 · 34.2 km · 205 W · 148 bpm"},
        {full, true, "1:02:15 · 21.3 mi · 205 W · 148 bpm"},
        {shortRide, false, "00:59"},
        {fit::RideSummary{}, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::summaryLine(c.summary, c.imperial), c.line);
}

// A ride waits for the rider only if nothing else will move it: it is pending, not newer than the
// watermark, has no error that brings a retry, and is not being sent.
TEST(RideState, RidesWaitingForTheRider) {
    sync::EngineStatus engine;
    engine.uploading = {"old-being-sent"};
    std::vector<state::Activity> rides = {
        ride("old-1", -10, "pending"),
        ride("old-retrying", -20, "pending", "api error: try later"),
        ride("old-being-sent", -30, "pending"),
        ride("new", 10, "pending"),
        ride("retrying", 10, "pending", kUnreachable),
        ride("failed", -10, "failed", "api error: bad file"),
        ride("uploaded", -10, "uploaded"),
    };
    // Only "old-1" counts. "old-retrying" is as old but has an error that leads to another try,
    // "old-being-sent" is in the engine's hands, "new" and "retrying" started after the watermark,
    // and the last two are no longer pending.
    EXPECT_EQ(ui::ridesWaitingForRider(rides, kWatermark, engine), 1);
    EXPECT_EQ(ui::ridesWaitingForRider({}, kWatermark, engine), 0);

    // Zero gives an empty text, so there is nothing to show when no ride waits. One and more than
    // one differ in noun, verb and pronoun, hence a case for each.
    struct Case {
        int count;
        QString text;
    } cases[] = {
        {0, ""},
        {1, "1 earlier ride is not uploaded by itself: press \"Upload all pending\" to upload it."},
        {3,
         "3 earlier rides are not uploaded by themselves: press \"Upload all pending\" to upload "
         "them."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::waitingRidesText(c.count), c.text) << c.count;
}

TEST(RideState, BusyLine) {
    // Applies the change to a fresh status, so a case names only the fields that differ from the
    // defaults and nothing leaks from one case to the next.
    auto status = [](auto change) {
        sync::EngineStatus s;
        change(s);
        return s;
    };
    struct Case {
        const char* name;
        sync::EngineStatus engine;
        QString text;
    } cases[] = {
        {"nothing yet", {}, ""},
        {"idle", status([](auto& s) { s.lastChecked = localTime(7, 41); }), "Last checked 07:41"},
        {"the service asked two rides to come back later", status([](auto& s) {
             s.lastChecked = localTime(7, 41);
             // The earliest time is the one shown: 07:46, although it belongs to the second ride.
             s.retryAt = {{"ride-1", localTime(7, 50)}, {"ride-2", localTime(7, 46)}};
         }),
         "Last checked 07:41 — Ardvik asked to wait; next try at 07:46"},
        {"the service does not answer", status([](auto& s) {
             s.lastChecked = localTime(7, 41);
             s.serviceUnreachable = true;
             // With the service unreachable, the wording changes from "asked to wait" to "could
             // not be reached". The try is 70 seconds after the reading time below, so it is given
             // as a clock time.
             s.nextServiceTry = localTime(7, 43);
             s.retryAt = {{"ride-1", localTime(7, 50)}, {"ride-2", localTime(7, 43)}};
         }),
         "Last checked 07:41 — Ardvik could not be reached; next try at 07:43"},
        {"the service does not answer, tried again within the minute", status([](auto& s) {
             s.lastChecked = localTime(7, 41);
             s.serviceUnreachable = true;
             // 07:41 plus 62 seconds is 07:42:02, twelve seconds after the reading time of
             // 07:41:50. Under a minute the line counts seconds, with a no-break space before the
             // unit.
             s.nextServiceTry = localTime(7, 41) + std::chrono::seconds(62);
         }),
         "Last checked 07:41 — Ardvik could not be reached; next try in 12\u00A0s"},
        {"no answer and no ride waiting for it",
         status([](auto& s) { s.serviceUnreachable = true; }), "Ardvik could not be reached"},
        {"the state file cannot be saved", status([](auto& s) {
             s.lastChecked = localTime(7, 41);
             s.serviceUnreachable = true;
             s.nextServiceTry = localTime(7, 43);
             // A save problem outranks an unreachable service: both are set here, and the line
             // speaks of the state file and gives no next try.
             s.saveProblem = "No space left on device";
         }),
         "Last checked 07:41 — Uploads wait until the state file can be saved: No space left on "
         "device"},
        {"a pass", status([](auto& s) {
             // While a pass runs, the time of the last check is not shown, though it is known.
             s.passRunning = true;
             s.lastChecked = localTime(7, 41);
         }),
         "Checking for new rides …"},
        {"a batch", status([](auto& s) {
             s.passRunning = true;
             // One done means the second is under way, so the line says 2 of 5. A batch also comes
             // before the running pass and before the name of the ride being sent.
             s.batchDone = 1;
             s.batchTotal = 5;
             s.uploading = {"ride-2"};
         }),
         "Uploading 2 of 5 …"},
        {"a batch's last", status([](auto& s) {
             // Done equals total here; adding one as above would give "6 of 5", so the number
             // stops at the total.
             s.batchDone = 5;
             s.batchTotal = 5;
         }),
         "Uploading 5 of 5 …"},
        {"one Re-upload", status([](auto& s) { s.uploading = {"ride-9"}; }), "Uploading ride-9 …"},
        {"two Re-uploads", status([](auto& s) {
             // A single ride outside a batch is named, but several are only counted.
             s.uploading = {"ride-8", "ride-9"};
         }),
         "Uploading 2 rides …"},
    };
    // The line is read at 07:41:50.
    const auto now = localTime(7, 41) + std::chrono::seconds(50);
    for (const Case& c : cases)
        EXPECT_EQ(ui::busyText(c.engine, now), c.text) << c.name;
}

// Being signed out hides all other facts. Otherwise a reason for waiting comes first, the count of
// today's uploads is shown even at zero, and failures and the last check appear only when there
// are some.
TEST(RideState, TrayTooltip) {
    struct Case {
        ui::TrayFacts facts;
        QString text;
    } cases[] = {
        {{false, 3, 1, localTime(7, 41), "", 0}, "Signed out"},
        {{true, 3, 1, localTime(7, 41), "", 0},
         "3 rides uploaded today · 1 failed · last checked 07:41"},
        {{true, 1, 0, std::nullopt, "", 0}, "1 ride uploaded today"},
        {{true, 0, 0, localTime(23, 5), "", 0}, "0 rides uploaded today · last checked 23:05"},
        {{true, 0, 2, std::nullopt, "", 0}, "0 rides uploaded today · 2 failed"},
        {{true, 157, 0, localTime(12, 2), "Ardvik cannot be reached", 3},
         "Uploads wait: Ardvik cannot be reached · 3 rides wait · 157 rides uploaded today · "
         "last checked 12:02"},
        {{true, 0, 0, std::nullopt, "the state file cannot be saved", 1},
         "Uploads wait: the state file cannot be saved · 1 ride waits · 0 rides uploaded today"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ui::trayTooltip(c.facts), c.text) << c.text.toStdString();

    // Uploaded today counts by when the upload was recorded, not when the ride was ridden.
    const QDate today = QDate::currentDate();
    // Takes the ride by value and hands back the changed copy, so it can wrap a ride() call inside
    // the list below.
    auto uploadedAt = [](state::Activity a, state::Instant at) {
        a.UploadedAt = at;
        return a;
    };
    const state::Instant now = state::Instant::Now();
    const state::Instant yesterday =
        state::Instant::FromUnix(QDateTime(today.addDays(-1), QTime(12, 0)).toSecsSinceEpoch());
    // The local day's edges: its first second counts, the second before it and the first of
    // the next day do not.
    const qint64 dayStart = today.startOfDay().toSecsSinceEpoch();
    // Asked of the calendar rather than reckoned as dayStart plus 86400, because a day on which
    // the clocks change has 23 or 25 hours.
    const qint64 nextDay = today.addDays(1).startOfDay().toSecsSinceEpoch();
    auto at = [](qint64 seconds) { return state::Instant::FromUnix(seconds); };
    std::vector<state::Activity> rides = {
        uploadedAt(ride("old-ride-sent-today", -86400 * 30, "uploaded"), now),
        uploadedAt(ride("sent-at-midnight", -10, "uploaded"), at(dayStart)),
        uploadedAt(ride("sent-in-the-last-second", -10, "uploaded"), at(nextDay - 1)),
        uploadedAt(ride("sent-just-before-today", -10, "uploaded"), at(dayStart - 1)),
        uploadedAt(ride("sent-tomorrow", -10, "uploaded"), at(nextDay)),
        uploadedAt(ride("sent-yesterday", -10, "uploaded"), yesterday),
        ride("never-recorded", -10, "uploaded"),
        uploadedAt(ride("failed-after-an-upload", -10, "failed", "api error: 500"), now),
        ride("failed", -10, "failed"),
        ride("pending", 10, "pending"),
    };
    sync::EngineStatus engine;
    engine.lastChecked = localTime(7, 41);
    // The day is passed in, so the count is made against the same day whose edges were worked out
    // above.
    ui::TrayFacts facts = ui::trayFacts(true, rides, engine, today);
    EXPECT_TRUE(facts.signedIn);
    // The three are the old ride sent now, the one at midnight and the one in the last second.
    // "never-recorded" has no upload time, and "failed-after-an-upload" has one from today but is
    // no longer uploaded.
    EXPECT_EQ(facts.uploadedToday, 3);
    // Failures count whatever their day: "failed-after-an-upload" and "failed".
    EXPECT_EQ(facts.failed, 2);
    EXPECT_EQ(facts.lastChecked, engine.lastChecked);
}

// A ride is news when it is failed in the second list and was not failed, or not there, in the
// first. The status decides, not the error: "b" gets a new error and still brings no notice.
TEST(RideState, NoticesForRidesThatFailedForGood) {
    std::vector<state::Activity> before = {
        ride("a", 0, "pending"),
        ride("b", 0, "failed", "api error: bad"),
        ride("c", 0, "pending", kUnreachable),
    };
    std::vector<state::Activity> after = {
        ride("a", 0, "failed", "api error: bad file"),
        ride("b", 0, "failed", "api error: still bad"),  // stayed failed: no news
        ride("c", 0, "uploaded"), ride("d", 0, "failed", "fit: not a FIT file"),  // new and failed
    };
    std::vector<state::Activity> failed = ui::newlyFailed(before, after);
    ASSERT_EQ(failed.size(), 2u);
    EXPECT_EQ(failed[0].ExternalID, "a");
    EXPECT_EQ(failed[1].ExternalID, "d");
    // The same list on both sides holds failed rides but no change, so a state that is merely read
    // again must not repeat its notices.
    EXPECT_TRUE(ui::newlyFailed(after, after).empty());
    EXPECT_TRUE(ui::newlyFailed(before, before).empty());

    ui::NoticeText one = ui::failureNotice({failed[0]});
    EXPECT_EQ(one.title, "Upload failed");
    EXPECT_EQ(one.text, "a could not be uploaded. Open Activities to see why.");
    // A name that a desktop could read as markup is not repeated.
    state::Activity odd = failed[0];
    // The notice falls back to "A ride" for such an ID, while title and advice stay the same.
    odd.ExternalID = "<b>ride</b>";
    EXPECT_EQ(ui::failureNotice({odd}).text,
              "A ride could not be uploaded. Open Activities to see why.");
    // With more than one ride the notice gives the number and no names, so the ID check does not
    // come into it.
    ui::NoticeText two = ui::failureNotice(failed);
    EXPECT_EQ(two.title, "Uploads failed");
    EXPECT_EQ(two.text, "2 rides could not be uploaded. Open Activities to see why.");
}

// Summaries follow their rides when the list is read anew: a ride moved keeps its own, a ride
// removed takes its own away, a ride new to the list has none yet.
// Newest first, a tie by ID, whatever order the state file holds them in (oldest first is
// the usual one, which the list takes without a sort).
TEST(RideOrder, NewestFirstWhateverTheFileOrder) {
    // Each pair is an ID and a start offset in seconds. The last file is the trap for a shortcut
    // that trusts the beginning: only "e" is out of place, and the right order is d, c, b, e, a.
    const std::vector<std::vector<std::pair<const char*, int>>> files = {
        {},
        {{"a", 0}},
        {{"a", 0}, {"b", 60}, {"c", 120}, {"d", 180}},             // oldest first
        {{"d", 180}, {"c", 120}, {"b", 60}, {"a", 0}},             // newest first
        {{"b", 60}, {"d", 180}, {"a", 0}, {"c", 120}},             // no order
        {{"a", 0}, {"b", 0}, {"c", 60}},                           // oldest first, a tie
        {{"c", 60}, {"b", 0}, {"a", 0}},                           // reversed, the tie too
        {{"a", 0}, {"b", 60}, {"c", 120}, {"e", 30}, {"d", 180}},  // oldest first but one
    };
    for (const auto& file : files) {
        std::vector<state::Activity> list;
        for (const auto& [id, offset] : file)
            list.push_back(ride(id, offset, state::StatusUploaded));
        std::vector<state::Activity> expected = list;
        // The plain sort with comesBefore is the yardstick. std::sort does not keep the order of
        // equal elements, so the result is fixed only because the comparison settles ties by ID.
        std::sort(expected.begin(), expected.end(), ui::comesBefore);
        std::string want, got;
        for (const auto& a : expected)
            want += a.ExternalID;
        // sortedOrder gives positions in the file's list, not rides, so each is looked up before
        // its ID is joined on. One-letter IDs keep the joined text unambiguous.
        for (std::size_t at : ui::sortedOrder(state::ActivityList(list)))
            got += list[at].ExternalID;
        EXPECT_EQ(got, want);
    }
}

TEST(RideListSummaries, FollowTheirRidesToTheirNewPlaces) {
    state::Config was, now;
    for (const char* id : {"a", "b", "c"})
        was.Activities.push_back(ride(id, 0, state::StatusPending));
    std::vector<std::shared_ptr<const fit::CachedSummary>> known;
    // Runs parallel to was.Activities: 10 belongs to "a", 30 to "c", and 0 marks the place of "b",
    // which gets a null pointer instead of a summary.
    for (std::uint64_t size : {10, 0, 30}) {
        auto s = std::make_shared<fit::CachedSummary>();
        s->size = size;
        known.push_back(size ? s : nullptr);  // "b" not read yet
    }
    for (const char* id : {"c", "new", "b", "a"})
        now.Activities.push_back(ride(id, 0, state::StatusPending));
    const auto placed = ui::summariesByPlace(was, known, now);
    ASSERT_EQ(placed.size(), 4u);
    // Pointers are compared, so the very same summary must have moved along: "c" went from place 2
    // to 0 and "a" from 0 to 3. The two nulls between differ in cause: "new" was not in the old
    // list, "b" had nothing to bring.
    EXPECT_EQ(placed[0], known[2]);
    EXPECT_EQ(placed[1], nullptr);
    EXPECT_EQ(placed[2], nullptr);
    EXPECT_EQ(placed[3], known[0]);
}

// The list keeps its counts and its order as rides change one by one: after every step they
// are what a look at every ride gives (rides changed, some twice, rides added, the
// watermark, the engine's status).
TEST(RideListCounts, KeptAsRidesChangeAreWhatCountingAllGives) {
    const char* statuses[] = {state::StatusPending, state::StatusUploaded, state::StatusFailed};
    auto cfg = std::make_shared<state::Config>();
    cfg->Initialized = true;
    cfg->LatestUploaded = kWatermark;
    // Starts lie one minute apart, from 20 minutes before the watermark to 19 after, with ride 20
    // exactly on it, so a moving watermark passes over rides of each status.
    for (int i = 0; i < 40; ++i) {
        state::Activity a = ride("r" + std::to_string(i), (i - 20) * 60, statuses[i % 3]);
        if (i % 3 == 1)
            a.UploadedAt = state::Instant::FromUnix(1750000000 + i * 3600);
        cfg->Activities.push_back(a);
    }
    ui::RideList list;
    // The first flag is true for this first take, when the list has nothing to build on. The steps
    // below leave it false and name just what changed, which is the path under test.
    list.take(cfg, {true, {}, 0});
    // A fixed seed makes each run the same, so the step number in a failure message leads back to
    // the same change.
    std::uint32_t seed = 7;
    const auto pick = [&](std::uint32_t below) {
        // Unsigned arithmetic wraps by definition, which the generator relies on. The low eight
        // bits are dropped before the remainder is taken because they repeat after short periods.
        // `below` must not be zero.
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % below;
    };
    sync::EngineStatus engine;
    std::optional<std::pair<int, int>> repainted;
    // Connected without a context object, so the lambda runs directly inside the emit and the
    // range is set by the time take() returns. If several ranges are emitted, the last one stays.
    QObject::connect(&list, &ui::RideList::rowsChanged, [&](int first, int last) {
        repainted = {first, last};
    });
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE(step);
        repainted.reset();
        std::optional<std::size_t> changedAt;
        // Each step edits a copy, so the config handed to the list in the step before is not
        // altered behind its back.
        auto next = std::make_shared<state::Config>(*cfg);
        state::Store::Changes changes{false, {}, 0};
        switch (pick(5)) {
            case 0:
            case 1: {  // a ride's status and upload time
                const std::size_t at = pick(static_cast<std::uint32_t>(next->Activities.size()));
                state::Activity& a = next->Activities[at];
                a.Status = statuses[pick(3)];
                // The upload time follows the status, as a real upload would leave it. Times
                // spread over 100 hours, so in UTC only the offsets from 0 to 8 hours fall on 15
                // June, and a change can move a ride into or out of the counted day.
                a.UploadedAt = a.Status == state::StatusUploaded
                                   ? state::Instant::FromUnix(1750000000 + pick(100) * 3600)
                                   : state::Instant();
                a.Error = pick(2) ? "" : "upload failed: boom";
                changes.positions.push_back(at);
                changedAt = at;
                // The same position twice must not be counted twice: taking the old ride off and
                // putting the new one on must happen once.
                if (pick(4) == 0)
                    changes.positions.push_back(at);  // changed twice before the list looked
                break;
            }
            case 4: {  // a ride recorded
                state::Activity a = ride("n" + std::to_string(step),
                                         (static_cast<int>(pick(60)) - 30) * 60, statuses[pick(3)]);
                // Added at the end of the file, but its start lies anywhere within half an hour of
                // the watermark, so its row may be in the middle of the list.
                next->Activities.push_back(a);
                changes.appended = 1;
                break;
            }
            case 2:  // the watermark
                // No ride changes and no position is reported, yet rides may begin or stop waiting
                // for the rider. The offset is taken from kWatermark, not from the last value, so
                // the watermark stays among the rides.
                next->LatestUploaded =
                    state::Instant::FromUnix(kWatermark.UnixSeconds() + (pick(40) - 20) * 60);
                break;
            default: {  // the engine takes a ride up, or owes one
                engine.uploading.clear();
                engine.owed.clear();
                // The two picks are independent and may name the same ride. The status outlives
                // the step, so later changes are counted with these rides still taken up or owed.
                engine.uploading.insert("r" + std::to_string(pick(40)));
                engine.owed.insert("r" + std::to_string(pick(40)));
                list.takeStatus(engine);
                break;
            }
        }
        list.take(next, changes);
        cfg = next;
        // The yardstick looks at all rides afresh, while the list has only followed the reported
        // changes. Any drift stops the test at the step where it first appears.
        const auto facts = ui::trayFacts(true, cfg->Activities, engine, QDate(2025, 6, 15));
        const auto [from, to] = ui::localDay(QDate(2025, 6, 15));
        ASSERT_EQ(list.waitingForRider(),
                  ui::ridesWaitingForRider(cfg->Activities, cfg->LatestUploaded, engine));
        ASSERT_EQ(list.failedCount(), facts.failed);
        ASSERT_EQ(list.uploadedBetween(from, to), facts.uploadedToday);
        const auto order = ui::sortedOrder(cfg->Activities);
        ASSERT_EQ(list.size(), order.size());
        for (std::size_t row = 0; row < order.size(); ++row)
            ASSERT_EQ(list.at(row).ExternalID, cfg->Activities[order[row]].ExternalID) << row;
        if (changedAt) {  // the changed ride's row is among those repainted
            // The order holds positions in the file, so the place where changedAt is found is its
            // row after the change. The range may be wider than that row, since a ride's change
            // can touch others.
            const auto row =
                static_cast<int>(std::find(order.begin(), order.end(), *changedAt) - order.begin());
            ASSERT_TRUE(repainted);
            ASSERT_LE(repainted->first, row);
            ASSERT_GE(repainted->second, row);
        }
    }
}

}  // namespace
}  // namespace zorvelin::testing
