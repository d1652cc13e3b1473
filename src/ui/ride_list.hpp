#pragma once
// The rides as the Activities tab and the tray show them: the stored list newest first, the
// upload watermark, whether a token is stored, and the engine's status. The list is the
// store's own published configuration, shared and never copied; the shown order is a list of
// positions in it. The store tells which rides a change touched, so a change of a few rides
// redraws those rows only, in time that does not grow with the list; rides that newly failed
// for good are reported for one notice.
//
// Interface thread only.
#include <QObject>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "fit/summary_cache.hpp"
#include "state/config.hpp"
#include "state/store.hpp"
#include "sync/engine.hpp"

namespace zorvelin::ui {

class RideList : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // The shown rides: how many, and the one at `row` (newest first).
    std::size_t size() const { return order_.size(); }
    bool empty() const { return order_.empty(); }
    const state::Activity& at(std::size_t row) const { return config_->Activities[order_[row]]; }
    // Where the ride of `row` stands in the stored list.
    std::size_t positionAt(std::size_t row) const { return order_[row]; }
    // The ride at `row`, or null when no row has that number.
    const state::Activity* rowAt(int row) const {
        return row < 0 || static_cast<std::size_t>(row) >= size()
                   ? nullptr
                   : &at(static_cast<std::size_t>(row));
    }
    // Every ride in the order stored, for what counts rides and needs no order.
    const state::ActivityList& stored() const { return config_->Activities; }
    // The first stored ride with this ID, or null.
    const state::Activity* find(const std::string& externalID) const;
    // The stored watermark once the first pass has set it, else the zero instant.
    const state::Instant& watermark() const { return watermark_; }
    bool signedIn() const { return signedIn_; }
    const sync::EngineStatus& engine() const { return engine_; }
    // False while the ride is being uploaded (its "Re-upload" takes no press).
    bool reuploadEnabled(const std::string& externalID) const;
    // Counts kept up to date as the list changes, so the line above the list and the tray's
    // tooltip need no look at every ride: rides waiting for "Upload all pending", rides
    // failed, and rides uploaded within [from, to) (seconds since the epoch).
    int waitingForRider() const { return waiting_; }
    int failedCount() const { return failed_; }
    int uploadedBetween(std::int64_t from, std::int64_t to) const;
    // What the ride's file told of it, once read (null before): of the ride in `row`, and
    // of the first stored ride with this ID.
    const fit::CachedSummary* summaryAtRow(std::size_t row) const;
    const fit::CachedSummary* summary(const std::string& externalID) const;

    // Brings the list up to the store's configuration `config`, of which `changes` says what
    // changed since the one taken before (as Store::TakeChanges tells it).
    void take(std::shared_ptr<const state::Config> config, const state::Store::Changes& changes);
    // Takes the engine's status as it is now.
    void takeStatus(sync::EngineStatus status);
    // What a ride's file told, for the ride at `position` of the stored list when it was asked.
    struct ReadSummary {
        std::size_t position = 0;
        std::string externalID;
        std::shared_ptr<const fit::CachedSummary> summary;
    };
    // Takes summaries read from the rides' files; the rows showing them change. Each ride is
    // found by its place, so the time grows with the summaries, not with the list.
    void takeSummaries(const std::vector<ReadSummary>& read);

  signals:
    // Around a change that removes or reorders rides, or adds many.
    void aboutToReset();
    void wasReset();
    // Around a ride added at `row`; the rows from there on move down by one.
    void aboutToInsertRow(int row);
    void rowInserted(int row);
    // The rides in rows `first` to `last` changed in place.
    void rowsChanged(int first, int last);
    // The engine's status changed: every row's line and the lines above the list may read
    // differently.
    void statusChanged();
    // Rides that failed for good since the last change (not the list found at start).
    void ridesFailed(const std::vector<state::Activity>& failed);

  private:
    // Counts every ride anew; adds (+1) or takes away (-1) one ride's part.
    void countAll();
    void count(const state::Activity& ride, int sign);
    // Shows config_'s ride at position `at` (just added) in its place among the rows.
    void insertRow(std::size_t at);

    std::shared_ptr<const state::Config> config_ = std::make_shared<const state::Config>();
    // Positions and rows in 32 bits (the model's rows are ints): eight bytes a ride less.
    std::vector<std::uint32_t> order_;  // positions in config_'s list of the shown rides
    std::vector<std::uint32_t> rowOf_;  // the row of each position: order_ inverted
    state::Instant watermark_;
    bool signedIn_ = false;
    sync::EngineStatus engine_;
    // By position in config_'s list, shared with the summary cache: no copy per reader.
    std::vector<std::shared_ptr<const fit::CachedSummary>> summaryAt_;
    bool seen_ = false;  // the first configuration sets the baseline for notices
    // Of config_'s rides, with watermark_ and engine_ as they are now.
    int waiting_ = 0;
    int failed_ = 0;
    std::vector<std::int64_t> uploadedAt_;  // sorted
};

// The summaries `known` by place in `was`, moved to the places of the same rides in `now`.
std::vector<std::shared_ptr<const fit::CachedSummary>> summariesByPlace(
    const state::Config& was, const std::vector<std::shared_ptr<const fit::CachedSummary>>& known,
    const state::Config& now);
// Whether ride `x` is shown above ride `y`: the newer start first, equal times by ID.
bool comesBefore(const state::Activity& x, const state::Activity& y);
// The positions of `list`'s rides, newest start time first (equal times by ID).
std::vector<std::uint32_t> sortedOrder(const state::ActivityList& list);
// A copy of `list`, newest start time first; equal start times by ID, so the order of a list
// does not change between two looks.
std::vector<state::Activity> sortedActivities(std::vector<state::Activity> list);

}  // namespace zorvelin::ui
