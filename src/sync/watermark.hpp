#pragma once
// The upload watermark: pending rides that start after it go up by themselves. One rule keeps
// that true for every ride the engine took for automatic upload: the watermark never moves
// past the start of such a ride while it is not uploaded or failed for good, whether it is
// queued, being sent or waiting for a retry (all of them pending and later than the watermark
// in the state file, so a restart finds them due again), and it does not move at all while a
// file is still settling (its start is not known yet). It moves only to the start of an
// uploaded ride, never into the future: a ride dated ahead (a recorder's clock set wrong)
// leaves it where it was, or the ride the rider is on now would be taken for an old one.
#include <optional>
#include <vector>

#include "state/config.hpp"
#include "state/instant.hpp"

namespace zorvelin::sync {

struct WatermarkFacts {
    const std::vector<state::Activity>& rides;  // every recorded ride
    state::Instant current;                     // the stored watermark
    state::Instant now;
    bool filesSettling = false;  // files seen in the folder and not recorded yet
};

// The latest start of an uploaded ride that is not in the future and comes before every ride
// still owed (pending and later than the watermark); the current watermark when that is not
// later. Never moves back.
state::Instant RaisedWatermark(const WatermarkFacts& facts);

// A stored watermark in the future (a clock that was wrong when it was set) would hold back
// every ride until that day: it goes back to the start of the latest uploaded ride that is not
// in the future, or to now when there is none. Nothing when it is not in the future.
std::optional<state::Instant> BroughtBackWatermark(const WatermarkFacts& facts);

}  // namespace zorvelin::sync
