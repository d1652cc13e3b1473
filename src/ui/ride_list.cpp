#include "ui/ride_list.hpp"

#include <algorithm>

#include "ui/ride_state.hpp"

namespace zorvelin::ui {

namespace {

bool sameOrder(const std::vector<state::Activity>& a, const std::vector<state::Activity>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].ExternalID != b[i].ExternalID)
            return false;
    }
    return true;
}

}  // namespace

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
    std::vector<state::Activity> fresh = sortedActivities(std::move(activities));
    const bool wasSeen = seen_;
    seen_ = true;
    std::vector<state::Activity> failed;  // rides that failed for good since the last look
    signedIn_ = !snapshot.Token.empty();
    const state::Instant watermark =
        snapshot.Initialized ? snapshot.LatestUploaded : state::Instant();
    // The watermark decides which rides wait for the rider: every row may read differently.
    const bool allRows = wasSeen && !(watermark == watermark_);
    watermark_ = watermark;

    if (!sameOrder(rides_, fresh)) {
        if (wasSeen)
            failed = newlyFailed(rides_, fresh);
        emit aboutToReset();
        rides_ = std::move(fresh);
        emit wasReset();
    } else {
        int first = -1, last = -1;
        for (size_t i = 0; i < fresh.size(); ++i) {
            if (fresh[i] == rides_[i])
                continue;
            if (fresh[i].Status == state::StatusFailed && rides_[i].Status != state::StatusFailed)
                failed.push_back(fresh[i]);
            rides_[i] = std::move(fresh[i]);
            if (first < 0)
                first = static_cast<int>(i);
            last = static_cast<int>(i);
        }
        if (allRows && !rides_.empty())
            emit rowsChanged(0, static_cast<int>(rides_.size()) - 1);
        else if (first >= 0)
            emit rowsChanged(first, last);
    }
    if (!failed.empty())
        emit ridesFailed(failed);
}

void RideList::takeStatus(sync::EngineStatus status) {
    engine_ = std::move(status);
    emit statusChanged();
}

std::vector<state::Activity> sortedActivities(std::vector<state::Activity> list) {
    // The positions are sorted, not the rides: a ride is seven texts and moving one costs.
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
    std::vector<state::Activity> sorted;
    sorted.reserve(list.size());
    for (size_t i : order)
        sorted.push_back(std::move(list[i]));
    return sorted;
}

}  // namespace zorvelin::ui
