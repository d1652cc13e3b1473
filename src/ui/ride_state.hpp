#pragma once
// What the rider is told about each ride and about the engine's work: the state a row shows
// beyond its stored status, the line under the Activities buttons, the line about rides that
// wait for "Upload all pending", and the tray's tooltip. Plain functions of the stored list
// and the engine's status, so the rules are tested without widgets.
#include <QDate>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "fit/summary.hpp"
#include "state/config.hpp"
#include "sync/engine.hpp"

namespace zorvelin::ui {

enum class RideState {
    Uploaded,       // on the service
    Failed,         // failed for good: sent again only when the rider asks
    Uploading,      // being sent now
    Retrying,       // pending with the error of an attempt the engine tries again by itself
    WaitsForRider,  // pending, not newer than the watermark: waits for "Upload all pending"
    Upcoming,       // pending and newer than the watermark: the engine sends it by itself
};

// `watermark`: the stored upload watermark once the first pass has set it, else the zero
// instant (before it, no ride is known to wait).
RideState rideState(const state::Activity& ride, const state::Instant& watermark,
                    const sync::EngineStatus& engine);

// The row's second line under its status; empty for none. Error texts come whole; the row
// elides them.
QString rideDetail(const state::Activity& ride, RideState state, const sync::EngineStatus& engine);

// What a ride was, on one line: elapsed time (h:mm:ss, mm:ss under an hour), distance with one
// decimal (miles where `imperial`), average power and heart rate, "1:02:15 · 34.2 km · 205 W ·
// 148 bpm"; what the file does not tell is left out, and so is a power or heart rate of zero
// (no meter). Empty when nothing is told.
QString summaryLine(const fit::RideSummary& summary, bool imperial);
// A distance in kilometres, or miles where `imperial`, with `decimals` places: "34.2 km".
QString distanceText(std::uint64_t centimetres, bool imperial, int decimals);
// Whether distances are shown in miles: the system's measurement system is imperial.
bool imperialDistances();

// How many rides wait for "Upload all pending", and the line above the list that says so
// (empty for none).
int ridesWaitingForRider(const state::ActivityList& rides, const state::Instant& watermark,
                         const sync::EngineStatus& engine);
QString waitingRidesText(int count);

// The line under the Activities buttons: what runs now, else when the last pass ended.
// `now` decides "in 42 s" against "at 07:41" for a next try.
QString busyText(const sync::EngineStatus& engine,
                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// Why rides wait and until when, for the line above (empty when none waits): the state file
// cannot be saved, the service does not answer, or it asked to come back later.
QString waitText(const sync::EngineStatus& engine,
                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());
// When a next try comes: "in 42 s" under a minute from `now`, else "at 07:41".
QString nextTryText(std::chrono::system_clock::time_point at,
                    std::chrono::system_clock::time_point now);

// "07:41": hours and minutes in the local zone.
QString clockText(std::chrono::system_clock::time_point at);

// The tray's tooltip: "Signed out", or "3 rides uploaded today · 1 failed · last checked
// 07:41" (the failed count and the time only when there is one); while uploads wait, why and
// for how many rides first: "Uploads wait: Ardvik cannot be reached · 2 rides wait · …".
struct TrayFacts {
    bool signedIn = false;
    int uploadedToday = 0;
    int failed = 0;
    std::optional<std::chrono::system_clock::time_point> lastChecked;
    QString waitReason;  // empty while nothing waits
    int waiting = 0;     // rides waiting for their next try
};
TrayFacts trayFacts(bool signedIn, const state::ActivityList& rides,
                    const sync::EngineStatus& engine, QDate today);
// The same from counts kept elsewhere (the shown list's).
TrayFacts trayFacts(bool signedIn, int failed, int uploadedToday, const sync::EngineStatus& engine);
// Today's local day as seconds since the epoch: [start, next day's start).
std::pair<qint64, qint64> localDay(QDate today);
QString trayTooltip(const TrayFacts& facts);

// The rides whose status turned "failed" from `before` to `after` (a ride new in `after` that
// is failed counts too); a ride that stayed failed does not.
std::vector<state::Activity> newlyFailed(const state::ActivityList& before,
                                         const state::ActivityList& after);
// The tray notice for rides that failed for good in one change: its title and text.
struct NoticeText {
    QString title;
    QString text;
};
NoticeText failureNotice(const std::vector<state::Activity>& failed);

}  // namespace zorvelin::ui
