/*
 * Computes the watermark's two moves without storing either: forward over uploaded rides, or back
 * when it lies in the future, where no ride can raise it.
 */
#include "sync/watermark.hpp"

#include <algorithm>

namespace zorvelin::sync {

state::Instant RaisedWatermark(const WatermarkFacts& facts) {
    if (facts.filesSettling)
        return facts.current;
    std::optional<state::Instant> owed;  // the earliest start of a ride still owed
    for (const auto& ride : facts.rides) {
        if (ride.Status == state::StatusPending && ride.StartTime > facts.current)
            owed = owed ? std::min(*owed, ride.StartTime) : ride.StartTime;
    }
    state::Instant raised = facts.current;
    for (const auto& ride : facts.rides) {
        const auto& start = ride.StartTime;
        // Strictly before the owed start, as a pending ride counts as owed only while later than
        // the watermark: from 10, with uploads at 20 and 40 and a pending ride at 30, this gives
        // 20.
        if (ride.Status == state::StatusUploaded && start > raised && start <= facts.now &&
            (!owed || start < *owed)) {
            raised = start;
        }
    }
    return raised;
}

std::optional<state::Instant> BroughtBackWatermark(const WatermarkFacts& facts) {
    if (facts.current <= facts.now)
        return {};
    state::Instant latest;  // the zero time
    for (const auto& ride : facts.rides) {
        // When the owed set is null, pending rides count towards the latest start too.
        const bool owed = ride.Status == state::StatusPending && facts.owed &&
                          facts.owed->count(ride.ExternalID) > 0;
        if (!owed && ride.StartTime <= facts.now && ride.StartTime > latest)
            latest = ride.StartTime;
    }
    return latest;
}

}  // namespace zorvelin::sync
