#pragma once
// The rides as the Activities tab and the tray show them: the stored list newest first, the
// upload watermark, whether a token is stored, and the engine's status. Each store change
// is compared with the list shown, so a change of a few rides redraws those rows only; rides
// that newly failed for good are reported for one notice.
//
// Interface thread only.
#include <QObject>

#include <string>
#include <vector>

#include "state/config.hpp"
#include "sync/engine.hpp"

namespace zorvelin::ui {

class RideList : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    const std::vector<state::Activity>& rides() const { return rides_; }
    // The first ride with this ID, or null.
    const state::Activity* find(const std::string& externalID) const;
    // The stored watermark once the first pass has set it, else the zero instant.
    const state::Instant& watermark() const { return watermark_; }
    bool signedIn() const { return signedIn_; }
    const sync::EngineStatus& engine() const { return engine_; }
    // False while the ride is being uploaded (its "Re-upload" takes no press).
    bool reuploadEnabled(const std::string& externalID) const;

    // Brings the list up to `snapshot`; the second form with the snapshot's activities moved
    // out of it, which spares a copy of the list.
    void take(const state::Config& snapshot);
    void take(const state::Config& snapshot, std::vector<state::Activity> activities);
    // Takes the engine's status as it is now.
    void takeStatus(sync::EngineStatus status);

  signals:
    // Around a change that adds, removes or reorders rides.
    void aboutToReset();
    void wasReset();
    // Rides `first` to `last` (positions) changed in place.
    void rowsChanged(int first, int last);
    // The engine's status changed: every row's line and the lines above the list may read
    // differently.
    void statusChanged();
    // Rides that failed for good since the last change (not the list found at start).
    void ridesFailed(const std::vector<state::Activity>& failed);

  private:
    // Whether `activities` (in stored order) hold the shown rides at the places order_ gives.
    bool keepsPlaces(const std::vector<state::Activity>& activities) const;

    std::vector<state::Activity> rides_;
    std::vector<size_t> order_;  // stored positions of the shown rides, newest first
    state::Instant watermark_;
    bool signedIn_ = false;
    sync::EngineStatus engine_;
    bool seen_ = false;  // the first snapshot sets the baseline for notices
};

// The positions of `list`'s rides, newest start time first (equal times by ID).
std::vector<size_t> sortedOrder(const std::vector<state::Activity>& list);
// A copy of `list`, newest start time first; equal start times by ID, so the order of a list
// does not change between two looks.
std::vector<state::Activity> sortedActivities(std::vector<state::Activity> list);

}  // namespace zorvelin::ui
