/*
 * Keeps the rides in display order along with the counts shown about them. The config snapshot is
 * never edited: order_ maps a row to a ride's place in it, rowOf_ maps a place back to its row,
 * and summaryAt_ holds the read summaries by place. take() brings in a new snapshot, either
 * rebuilding all this or patching the rides named as changed, while takeSummaries() and
 * takeStatus() update the other two inputs. Signals surround each change of rows, so a listener
 * sees the old rows before it and matching maps after it.
 */
#include "ui/ride_list.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "ui/ride_state.hpp"

namespace zorvelin::ui {

// The result points into the current snapshot, so it must not be kept past the next take(). Null
// when no ride has this ID.
const state::Activity* RideList::find(const std::string& externalID) const {
    const auto& rides = config_->Activities;
    auto found = std::find_if(rides.begin(), rides.end(),
                              [&](const state::Activity& a) { return a.ExternalID == externalID; });
    return found == rides.end() ? nullptr : &*found;
}

bool RideList::reuploadEnabled(const std::string& externalID) const {
    return engine_.uploading.count(externalID) == 0;
}

void RideList::take(std::shared_ptr<const state::Config> config,
                    const state::Store::Changes& changes) {
    const bool wasSeen = seen_;
    seen_ = true;
    signedIn_ = !config->Token.empty();
    // Before the config is initialized its LatestUploaded is not used; an empty instant stands in.
    const state::Instant watermark =
        config->Initialized ? config->LatestUploaded : state::Instant();
    // The watermark decides which rides wait for the rider: every row may read differently.
    const bool allRows = wasSeen && !(watermark == watermark_);

    // `was` refers into the old snapshot, which may be freed once config_ is replaced, so
    // everything needed from it is read or copied before that. `now` stays valid, because config_
    // takes over the same object.
    const state::ActivityList& was = config_->Activities;
    const state::ActivityList& now = config->Activities;
    // Patching is right only if the old places still hold the same rides. With 100 rides and 2
    // reported as appended, 102 are patched, while 103 do not add up and cause a rebuild. Changed
    // rides keep their row in the patch, so a change that moves one must arrive as reshaped.
    if (!wasSeen || changes.reshaped || now.size() != was.size() + changes.appended ||
        rowOf_.size() != was.size()) {  // rides removed or moved, or many added
        // Stays empty for the first snapshot: failures already in it are not announced as new.
        std::vector<state::Activity> failed;
        if (wasSeen)
            failed = newlyFailed(was, now);
        emit aboutToReset();
        // Needs the old and the new config at once, so it comes before the move below.
        summaryAt_ = summariesByPlace(*config_, summaryAt_, *config);
        config_ = std::move(config);
        watermark_ = watermark;
        // Counting reads config_ and watermark_, so both must be the new ones by now.
        countAll();
        order_ = sortedOrder(config_->Activities);
        // The inverse of order_: an order of {2, 0, 1} gives rowOf_ {1, 2, 0}.
        rowOf_.assign(order_.size(), 0);
        for (std::size_t row = 0; row < order_.size(); ++row)
            rowOf_[order_[row]] = static_cast<std::uint32_t>(row);
        emit wasReset();
        if (!failed.empty())
            emit ridesFailed(failed);
        return;
    }
    // Only the rides the store says changed: the time does not grow with the list.
    std::vector<std::size_t> positions = changes.positions;
    std::sort(positions.begin(), positions.end());  // a ride changed twice counts once
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    positions.erase(std::remove_if(positions.begin(), positions.end(),
                                   [&](std::size_t at) { return at >= was.size(); }),
                    positions.end());  // added since: below
    std::vector<state::Activity> failed;
    // Each changed ride's old share of the counts is taken out and its new one put in. That works
    // only under an unchanged watermark, since count() judges both versions by the current one;
    // otherwise countAll() below starts afresh.
    for (std::size_t at : positions) {
        if (now[at].Status == state::StatusFailed && was[at].Status != state::StatusFailed)
            failed.push_back(now[at]);
        if (!allRows) {
            count(was[at], -1);
            count(now[at], +1);
        }
    }
    // Copied because `was` may dangle after the next line.
    const std::size_t before = was.size();
    config_ = std::move(config);
    watermark_ = watermark;
    summaryAt_.resize(config_->Activities.size());  // the rides added: not read yet
    // Added rides go in one at a time and in order of place, as insertRow() appends to rowOf_. One
    // that arrives already failed is announced too.
    for (std::size_t at = before; at < config_->Activities.size(); ++at) {
        insertRow(at);
        if (config_->Activities[at].Status == state::StatusFailed)
            failed.push_back(config_->Activities[at]);
    }
    if (allRows)
        countAll();
    // Rows are looked up only now, because the insertions above may have shifted them. Changes in
    // rows 7 and 3 are reported as one span, 3 to 7, and -1 means none.
    int first = -1, last = -1;
    for (std::size_t at : positions) {
        const int row = static_cast<int>(rowOf_[at]);
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (allRows && !order_.empty())
        emit rowsChanged(0, static_cast<int>(order_.size()) - 1);
    else if (first >= 0)
        emit rowsChanged(first, last);
    if (!failed.empty())
        emit ridesFailed(failed);
}

// Requires `at` to equal rowOf_.size(), so that the entry appended below belongs to this ride.
void RideList::insertRow(std::size_t at) {
    const state::ActivityList& rides = config_->Activities;
    const auto place = std::lower_bound(order_.begin(), order_.end(), at,
                                        [&](std::uint32_t shown, std::size_t added) {
                                            return comesBefore(rides[shown], rides[added]);
                                        });
    const auto row = static_cast<std::size_t>(place - order_.begin());
    // Listeners must not alter the list during this signal: `place` is an iterator into order_ and
    // is used right after it.
    emit aboutToInsertRow(static_cast<int>(row));
    order_.insert(place, static_cast<std::uint32_t>(at));
    // Rows from the new one on move down by one: with rowOf_ {1, 2, 0} and a ride inserted at row
    // 1, it becomes {2, 3, 0} and then {2, 3, 0, 1}.
    for (std::uint32_t& r : rowOf_) {
        if (r >= row)
            ++r;
    }
    rowOf_.push_back(static_cast<std::uint32_t>(row));
    count(rides[at], +1);
    emit rowInserted(static_cast<int>(row));
}

// `row` must be below order_.size(). Null means that no summary is held for the ride.
const fit::CachedSummary* RideList::summaryAtRow(std::size_t row) const {
    const std::size_t at = order_[row];
    return at < summaryAt_.size() ? summaryAt_[at].get() : nullptr;
}

const fit::CachedSummary* RideList::summary(const std::string& externalID) const {
    const auto& rides = config_->Activities;
    for (std::size_t at = 0; at < rides.size() && at < summaryAt_.size(); ++at) {
        if (rides[at].ExternalID == externalID)
            return summaryAt_[at].get();
    }
    return nullptr;
}

void RideList::takeSummaries(const std::vector<ReadSummary>& read) {
    const state::ActivityList& rides = config_->Activities;
    int first = -1, last = -1;
    for (const ReadSummary& r : read) {
        // The place it had when asked; after a reshape, wherever it stands now.
        std::size_t at = r.position;
        if (at >= rides.size() || rides[at].ExternalID != r.externalID) {
            const auto it = std::find_if(rides.begin(), rides.end(), [&](const state::Activity& a) {
                return a.ExternalID == r.externalID;
            });
            if (it == rides.end())
                continue;
            at = static_cast<std::size_t>(it - rides.begin());
        }
        if (at >= summaryAt_.size() || at >= rowOf_.size())
            continue;
        auto& known = summaryAt_[at];
        // An equal summary, even in another object, changes nothing on screen, so its row is not
        // reported.
        if (known == r.summary || (known && r.summary && *known == *r.summary))
            continue;
        known = r.summary;
        const int row = static_cast<int>(rowOf_[at]);
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0)
        emit rowsChanged(first, last);
}

void RideList::takeStatus(sync::EngineStatus status) {
    engine_ = std::move(status);
    countAll();  // which rides wait depends on what the engine is doing
    emit statusChanged();
}

// The full count that count() keeps up to date ride by ride: a condition changed in one must
// change in the other, or the numbers drift apart.
void RideList::countAll() {
    waiting_ = 0;
    failed_ = 0;
    uploadedAt_.clear();
    for (const state::Activity& ride : config_->Activities) {
        waiting_ += rideState(ride, watermark_, engine_) == RideState::WaitsForRider;
        failed_ += ride.Status == state::StatusFailed;
        if (ride.Status == state::StatusUploaded && !ride.UploadedAt.IsZero())
            uploadedAt_.push_back(ride.UploadedAt.UnixSeconds());
    }
    std::sort(uploadedAt_.begin(), uploadedAt_.end());
}

void RideList::count(const state::Activity& ride, int sign) {
    waiting_ += sign * (rideState(ride, watermark_, engine_) == RideState::WaitsForRider);
    failed_ += sign * (ride.Status == state::StatusFailed);
    if (ride.Status != state::StatusUploaded || ride.UploadedAt.IsZero())
        return;
    const std::int64_t at = ride.UploadedAt.UnixSeconds();
    // Inserting at the lower bound keeps uploadedAt_ sorted, as uploadedBetween() needs. Of
    // several equal times one is removed, no matter which, as only the values count.
    const auto place = std::lower_bound(uploadedAt_.begin(), uploadedAt_.end(), at);
    if (sign > 0)
        uploadedAt_.insert(place, at);
    else if (place != uploadedAt_.end() && *place == at)
        uploadedAt_.erase(place);
}

// Counts from <= time < to. For times 10, 20, 20, 30 the range 20 to 30 gives 2. The second search
// starts at `begin`, so a reversed range gives 0, not a negative number.
int RideList::uploadedBetween(std::int64_t from, std::int64_t to) const {
    const auto begin = std::lower_bound(uploadedAt_.begin(), uploadedAt_.end(), from);
    const auto end = std::lower_bound(begin, uploadedAt_.end(), to);
    return static_cast<int>(end - begin);
}

std::vector<std::shared_ptr<const fit::CachedSummary>> summariesByPlace(
    const state::Config& was, const std::vector<std::shared_ptr<const fit::CachedSummary>>& known,
    const state::Config& now) {
    std::vector<std::shared_ptr<const fit::CachedSummary>> placed(now.Activities.size());
    // Keys and values refer into `was` and `known`, which outlive this map, so no text or pointer
    // count is touched while it is built.
    std::unordered_map<std::string_view, const std::shared_ptr<const fit::CachedSummary>*> byID;
    // `known` may be shorter than the ride list; rides beyond its end have no summary to carry
    // over. For a repeated ID, emplace keeps the first.
    for (std::size_t at = 0; at < was.Activities.size() && at < known.size(); ++at) {
        if (known[at])
            byID.emplace(was.Activities[at].ExternalID, &known[at]);
    }
    if (byID.empty())
        return placed;
    for (std::size_t at = 0; at < now.Activities.size(); ++at) {
        if (const auto it = byID.find(now.Activities[at].ExternalID); it != byID.end())
            placed[at] = *it->second;
    }
    return placed;
}

namespace {

// What orders the rides: newest first, then by ID.
struct OrderKey {
    std::int64_t seconds;
    std::int32_t nanos;
    // A view into the ride, which must therefore outlive the key.
    std::string_view id;
};

OrderKey keyOf(const state::Activity& ride) {
    return {ride.StartTime.UnixSeconds(), ride.StartTime.Nanos(), ride.ExternalID};
}

// Larger times come first, while IDs ascend to give rides of the same moment a fixed order: 100 s
// and 5 ns stands before 100 s and 0 ns.
bool before(const OrderKey& x, const OrderKey& y) {
    if (x.seconds != y.seconds)
        return x.seconds > y.seconds;
    if (x.nanos != y.nanos)
        return x.nanos > y.nanos;
    return x.id < y.id;
}

}  // namespace

// The same rule as in sortedOrder(), so that insertRow() puts a ride where a full sort would.
bool comesBefore(const state::Activity& x, const state::Activity& y) {
    return before(keyOf(x), keyOf(y));
}

std::vector<std::uint32_t> sortedOrder(const state::ActivityList& list) {
    // Keys are sorted, not rides: each ride's moment and ID are gathered into one block
    // first, so the sort reads no ride and moves no text.
    struct Placed {
        OrderKey key;
        std::uint32_t at;
    };
    std::vector<Placed> keys;
    keys.reserve(list.size());
    for (std::size_t at = 0; at < list.size(); ++at)
        keys.push_back({keyOf(list[at]), static_cast<std::uint32_t>(at)});
    const auto placedBefore = [](const Placed& x, const Placed& y) { return before(x.key, y.key); };
    // The state file holds the rides in the order they were found, mostly oldest first: a
    // look in each direction spares most starts the sort.
    if (std::is_sorted(keys.rbegin(), keys.rend(), placedBefore))
        std::reverse(keys.begin(), keys.end());
    else if (!std::is_sorted(keys.begin(), keys.end(), placedBefore))
        std::sort(keys.begin(), keys.end(), placedBefore);
    // Starts of 100, 300 and 200 give the order {1, 2, 0}: the newest ride is at place 1.
    std::vector<std::uint32_t> order(keys.size());
    for (std::size_t row = 0; row < keys.size(); ++row)
        order[row] = keys[row].at;
    return order;
}

std::vector<state::Activity> sortedActivities(std::vector<state::Activity> list) {
    std::vector<state::Activity> sorted;
    sorted.reserve(list.size());
    // The order is complete before the first ride is moved out, and it names each place once, so
    // no ride is read after its move.
    for (std::size_t at : sortedOrder(state::ActivityList(list)))
        sorted.push_back(std::move(list[at]));
    return sorted;
}

}  // namespace zorvelin::ui
