/*
 * Turns a ride, the upload watermark and the engine's status into one state, and that state into
 * the words of the rows, the line above the list, the tray and the failure notices. rideState
 * makes the choice, rideDetail words it, and ridesWaitingForRider counts with it, so they agree.
 * waitText supplies the reason for waiting that busyText adds when the engine is idle, while
 * trayFacts gathers the values that trayTooltip puts into words. Nothing is kept between calls:
 * what depends on the present time or day takes it as an argument.
 */
#include "ui/ride_state.hpp"

#include "sync/due.hpp"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

#include <string>
#include <string_view>
#include <unordered_set>

namespace zorvelin::ui {

namespace {

QString firstUpper(QString text) {
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

}  // namespace

// The order of the tests decides. A ride being sent reads as uploading whatever its stored status,
// so a failed ride sent again does not still show as failed. Only a ride that is neither uploaded
// nor failed is asked whether it is due, and a due one counts as retrying once it carries an
// error.
RideState rideState(const state::Activity& ride, const state::Instant& watermark,
                    const sync::EngineStatus& engine) {
    if (engine.uploading.count(ride.ExternalID) != 0)
        return RideState::Uploading;
    if (ride.Status == state::StatusUploaded)
        return RideState::Uploaded;
    if (ride.Status == state::StatusFailed)
        return RideState::Failed;
    // What the engine sends by itself; the rest waits for the rider.
    if (!sync::IsDue(ride, watermark, engine.owed.count(ride.ExternalID) != 0))
        return RideState::WaitsForRider;
    return ride.Error.empty() ? RideState::Upcoming : RideState::Retrying;
}

QString rideDetail(const state::Activity& ride, RideState state, const sync::EngineStatus& engine) {
    QString error = firstUpper(QString::fromStdString(ride.Error));
    switch (state) {
        case RideState::Uploaded:
            return error;  // a note, as of a copy of a ride that went up before
        case RideState::Failed:
            return error.isEmpty() ? QString("Upload failed") : error;
        case RideState::Uploading:
            return "Uploading …";
        case RideState::Retrying: {
            auto at = engine.retryAt.find(ride.ExternalID);
            // A ride can carry an error without a set time for its next try; the line then gives
            // the reason alone. rideState picks Retrying only when there is an error, so text
            // follows the dash.
            if (at == engine.retryAt.end())
                return "Will retry — " + error;
            return "Will retry at " + clockText(at->second) + " — " + error;
        }
        case RideState::WaitsForRider:
            if (error.isEmpty())
                return "Waits for \"Upload all pending\"";
            return "Waits for \"Upload all pending\" — " + error;
        case RideState::Upcoming:
            return "Uploads by itself";
    }
    // Reached only when `state` is none of the cases above.
    return {};
}

// A short line for a row; what the summary lacks is left out. Hours appear only when there are
// some: 1500000 ms reads "25:00" and 3725000 ms reads "1:02:05".
QString summaryLine(const fit::RideSummary& s, bool imperial) {
    QStringList parts;
    if (s.elapsedMs) {
        const std::uint64_t total = *s.elapsedMs / 1000;
        const auto h = total / 3600, m = total / 60 % 60, sec = total % 60;
        parts << (h > 0
                      ? QString::asprintf("%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                                          static_cast<unsigned long long>(m),
                                          static_cast<unsigned long long>(sec))
                      : QString::asprintf("%02llu:%02llu", static_cast<unsigned long long>(m),
                                          static_cast<unsigned long long>(sec)));
    }
    if (s.distanceCm)
        parts << distanceText(*s.distanceCm, imperial, 1);
    // The rounded value is tested, not the raw one, so an average of 0.4 is left out rather than
    // shown as "0 W".
    if (s.avgPowerW && std::lround(*s.avgPowerW) > 0)
        parts << QString::number(std::lround(*s.avgPowerW)) + " W";
    if (s.avgHeartRateBpm && std::lround(*s.avgHeartRateBpm) > 0)
        parts << QString::number(std::lround(*s.avgHeartRateBpm)) + " bpm";
    return parts.join(" · ");
}

// A kilometre is 100000 cm and a mile 1.609344 km: 4216100 cm with one decimal reads "42.2 km" or
// "26.2 mi".
QString distanceText(std::uint64_t centimetres, bool imperial, int decimals) {
    const double km = static_cast<double>(centimetres) / 100000.0;
    return imperial ? QString::number(km / 1.609344, 'f', decimals) + " mi"
                    : QString::number(km, 'f', decimals) + " km";
}

// Qt knows more than one imperial system, so the test is for "not metric" and covers them all.
bool imperialDistances() {
    return QLocale().measurementSystem() != QLocale::MetricSystem;
}

int ridesWaitingForRider(const state::ActivityList& rides, const state::Instant& watermark,
                         const sync::EngineStatus& engine) {
    int count = 0;
    for (const auto& ride : rides) {
        if (rideState(ride, watermark, engine) == RideState::WaitsForRider)
            ++count;
    }
    return count;
}

QString waitingRidesText(int count) {
    if (count <= 0)
        return {};
    if (count == 1) {
        return "1 earlier ride is not uploaded by itself: press \"Upload all pending\" to "
               "upload it.";
    }
    return QString(
               "%1 earlier rides are not uploaded by themselves: press \"Upload all pending\" "
               "to upload them.")
        .arg(count);
}

// The first case that fits wins, from the most exact to the most general: a batch with its
// numbers, one ride by name, several by count, then a running pass. Only an idle engine gets the
// time of the last check and the reason for waiting, and the line is empty when there is neither.
QString busyText(const sync::EngineStatus& engine, std::chrono::system_clock::time_point now) {
    if (engine.batchTotal > 0) {
        // Names the ride in progress, hence one more than are done: with 3 of 5 done it reads "4
        // of 5". The cap keeps it at "5 of 5" once all are done.
        const int current = std::min(engine.batchDone + 1, engine.batchTotal);
        return QString("Uploading %1 of %2 …").arg(current).arg(engine.batchTotal);
    }
    if (engine.uploading.size() == 1)
        return "Uploading " + QString::fromStdString(*engine.uploading.begin()) + " …";
    if (!engine.uploading.empty())
        return QString("Uploading %1 rides …").arg(engine.uploading.size());
    if (engine.passRunning)
        return "Checking for new rides …";
    QString line;
    if (engine.lastChecked)
        line = "Last checked " + clockText(*engine.lastChecked);
    const QString wait = waitText(engine, now);
    if (!wait.isEmpty())
        line = line.isEmpty() ? wait : line + " — " + wait;
    return line;
}

QString nextTryText(std::chrono::system_clock::time_point at,
                    std::chrono::system_clock::time_point now) {
    // Rounded up, so 0.2 s left reads as 1 s and not 0. From 59.5 s left the count is 60 and the
    // clock time is shown instead, as it is for a time already reached or past.
    const auto left = std::chrono::ceil<std::chrono::seconds>(at - now).count();
    if (left > 0 && left < 60)
        return QString("in %1\u00A0s").arg(left);  // "s" never alone on a line
    return "at " + clockText(at);
}

QString waitText(const sync::EngineStatus& engine, std::chrono::system_clock::time_point now) {
    // Nothing goes up while the state file cannot be saved: that comes first.
    if (!engine.saveProblem.empty()) {
        return "Uploads wait until the state file can be saved: " +
               QString::fromStdString(engine.saveProblem);
    }
    // The earliest of the rides' retry times, or empty when no ride has one.
    std::optional<std::chrono::system_clock::time_point> next;
    for (const auto& [id, at] : engine.retryAt)
        next = next ? std::min(*next, at) : at;
    if (engine.serviceUnreachable) {
        // The engine's own time for trying the service again comes first; the earliest ride's
        // retry only stands in when that is not set.
        const auto probe = engine.nextServiceTry ? engine.nextServiceTry : next;
        if (!probe)
            return "Ardvik could not be reached";
        return "Ardvik could not be reached; next try " + nextTryText(*probe, now);
    }
    // The service answered but asked for some rides to come back later.
    if (next)
        return "Ardvik asked to wait; next try " + nextTryText(*next, now);
    return {};
}

// The hour and minute in the computer's local time zone, on a 24-hour clock; seconds are dropped,
// not rounded.
QString clockText(std::chrono::system_clock::time_point at) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    return QDateTime::fromSecsSinceEpoch(seconds).toString("HH:mm");
}

TrayFacts trayFacts(bool signedIn, int failed, int uploadedToday,
                    const sync::EngineStatus& engine) {
    TrayFacts facts;
    facts.signedIn = signedIn;
    facts.lastChecked = engine.lastChecked;
    // Rides with a retry time set, not those that wait for the rider to press the button.
    facts.waiting = static_cast<int>(engine.retryAt.size());
    // The same order as in waitText, so the tray and the window give the same reason when several
    // hold.
    if (!engine.saveProblem.empty())
        facts.waitReason = "the state file cannot be saved";
    else if (engine.serviceUnreachable)
        facts.waitReason = "Ardvik cannot be reached";
    else if (!engine.retryAt.empty())
        facts.waitReason = "Ardvik asked to wait";
    facts.failed = failed;
    facts.uploadedToday = uploadedToday;
    return facts;
}

// The first second of the day and the first second of the next, which is no longer part of it. The
// second edge comes from the calendar and not from adding 86400 s, because a day on which the
// clocks change is 23 or 25 hours long in many places.
std::pair<qint64, qint64> localDay(QDate today) {
    return {today.startOfDay().toSecsSinceEpoch(),
            today.addDays(1).startOfDay().toSecsSinceEpoch()};
}

TrayFacts trayFacts(bool signedIn, const state::ActivityList& rides,
                    const sync::EngineStatus& engine, QDate today) {
    // The local day's edges, found once: the local date of each of thousands of rides would
    // cost milliseconds on every change.
    const auto [dayStart, nextDay] = localDay(today);
    int failed = 0;
    int uploadedToday = 0;
    for (const auto& ride : rides) {
        if (ride.Status == state::StatusFailed) {
            // A ride marked uploaded but without an upload time falls through both branches, as it
            // cannot be placed in a day.
            ++failed;
        } else if (ride.Status == state::StatusUploaded && !ride.UploadedAt.IsZero()) {
            const qint64 at = ride.UploadedAt.UnixSeconds();
            // The comparison adds 1 or 0. A ride uploaded exactly at the next midnight belongs to
            // the next day.
            uploadedToday += at >= dayStart && at < nextDay;
        }
    }
    return trayFacts(signedIn, failed, uploadedToday, engine);
}

// Signed out hides every other fact. The number of waiting rides appears only behind a reason,
// while the rides uploaded today are given even when there are none: "0 rides uploaded today".
QString trayTooltip(const TrayFacts& facts) {
    if (!facts.signedIn)
        return "Signed out";
    QStringList parts;
    if (!facts.waitReason.isEmpty()) {
        parts << "Uploads wait: " + facts.waitReason;
        if (facts.waiting > 0)
            parts << (facts.waiting == 1 ? QString("1 ride waits")
                                         : QString("%1 rides wait").arg(facts.waiting));
    }
    parts << (facts.uploadedToday == 1
                  ? QString("1 ride uploaded today")
                  : QString("%1 rides uploaded today").arg(facts.uploadedToday));
    if (facts.failed > 0)
        parts << QString("%1 failed").arg(facts.failed);
    if (facts.lastChecked)
        parts << "last checked " + clockText(*facts.lastChecked);
    return parts.join(" · ");
}

}  // namespace zorvelin::ui

namespace zorvelin::ui {

// Matches rides by ID and takes time in proportion to both lists together. A ride that had failed
// before is not reported again, but one that first appears in `after` already failed is.
std::vector<state::Activity> newlyFailed(const state::ActivityList& before,
                                         const state::ActivityList& after) {
    std::unordered_set<std::string_view> failedBefore;  // views into `before`
    // Must stay a reference: with a copy of each ride, the views in the set would point at strings
    // that are gone after the loop step.
    for (const auto& ride : before) {
        if (ride.Status == state::StatusFailed)
            failedBefore.insert(ride.ExternalID);
    }
    std::vector<state::Activity> failed;
    for (const auto& ride : after) {
        if (ride.Status == state::StatusFailed && failedBefore.count(ride.ExternalID) == 0)
            failed.push_back(ride);
    }
    return failed;
}

// Expects at least one ride; an empty list would be worded as "0 rides could not be uploaded".
NoticeText failureNotice(const std::vector<state::Activity>& failed) {
    if (failed.size() == 1) {
        // The reason is the service's answer: the Activities tab shows it, the notice does
        // not, since some desktops read a notice's text as markup. For the same reason a ride
        // whose name could be read as markup is not named.
        const QString id = QString::fromStdString(failed.front().ExternalID);
        const bool markup = id.contains('<') || id.contains('>') || id.contains('&');
        return {"Upload failed", (markup ? QString("A ride") : id) +
                                     " could not be uploaded. Open Activities to see why."};
    }
    return {
        "Uploads failed",
        QString("%1 rides could not be uploaded. Open Activities to see why.").arg(failed.size())};
}

}  // namespace zorvelin::ui
