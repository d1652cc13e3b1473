#include "ui/ride_list.hpp"

#include <algorithm>

#include "ui/ride_state.hpp"

namespace zorvelin::ui {

const state::Activity* RideList::find(const std::string& externalID) const {
    auto found = std::find_if(rides_.begin(), rides_.end(),
                              [&](const state::Activity& a) { return a.ExternalID == externalID; });
    return found == rides_.end() ? nullptr : &*found;
}

bool RideList::reuploadEnabled(const std::string& externalID) const {
    return engine_.uploading.count(externalID) == 0;
}

void RideList::take(const state::Config& snapshot) {
    take(snapshot, std::vector<state::Activity>(snapshot.Activities));
}

void RideList::take(const state::Config& snapshot, std::vector<state::Activity> activities) {
    const bool wasSeen = seen_;
    seen_ = true;
    signedIn_ = !snapshot.Token.empty();
    const state::Instant watermark =
        snapshot.Initialized ? snapshot.LatestUploaded : state::Instant();
    // The watermark decides which rides wait for the rider: every row may read differently.
    const bool allRows = wasSeen && !(watermark == watermark_);
    watermark_ = watermark;

    std::vector<state::Activity> failed;  // rides that failed for good since the last look
    // Most changes change a ride in place: the order found last time still holds, and the
    // list is neither sorted nor copied again.
    if (!keepsPlaces(activities)) {
        order_ = sortedOrder(activities);
        if (!keepsPlaces(activities)) {  // rides added, removed or moved
            std::vector<state::Activity> fresh;
            fresh.reserve(activities.size());
            for (size_t at : order_)
                fresh.push_back(std::move(activities[at]));
            if (wasSeen)
                failed = newlyFailed(rides_, fresh);
            emit aboutToReset();
            rides_ = std::move(fresh);
            emit wasReset();
            if (!failed.empty())
                emit ridesFailed(failed);
            return;
        }
    }
    int first = -1, last = -1;
    for (size_t i = 0; i < rides_.size(); ++i) {
        state::Activity& now = activities[order_[i]];
        if (now == rides_[i])
            continue;
        if (now.Status == state::StatusFailed && rides_[i].Status != state::StatusFailed)
            failed.push_back(now);
        rides_[i] = std::move(now);
        if (first < 0)
            first = static_cast<int>(i);
        last = static_cast<int>(i);
    }
    if (allRows && !rides_.empty())
        emit rowsChanged(0, static_cast<int>(rides_.size()) - 1);
    else if (first >= 0)
        emit rowsChanged(first, last);
    if (!failed.empty())
        emit ridesFailed(failed);
}

bool RideList::keepsPlaces(const std::vector<state::Activity>& activities) const {
    if (!seen_ || activities.size() != rides_.size() || order_.size() != rides_.size())
        return false;
    for (size_t i = 0; i < rides_.size(); ++i) {
        const state::Activity& now = activities[order_[i]];
        if (now.ExternalID != rides_[i].ExternalID || !(now.StartTime == rides_[i].StartTime))
            return false;
    }
    return true;
}

void RideList::takeStatus(sync::EngineStatus status) {
    engine_ = std::move(status);
    emit statusChanged();
}

std::vector<size_t> sortedOrder(const std::vector<state::Activity>& list) {
    // Positions are sorted, not rides: a ride is seven texts and moving one costs.
    std::vector<size_t> order(list.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const state::Activity& x = list[a];
        const state::Activity& y = list[b];
        if (x.StartTime == y.StartTime)
            return x.ExternalID < y.ExternalID;
        return x.StartTime > y.StartTime;
    });
    return order;
}

std::vector<state::Activity> sortedActivities(std::vector<state::Activity> list) {
    std::vector<state::Activity> sorted;
    sorted.reserve(list.size());
    for (size_t at : sortedOrder(list))
        sorted.push_back(std::move(list[at]));
    return sorted;
}

}  // namespace zorvelin::ui
