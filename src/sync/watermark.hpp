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
#include <set>
#include <string>
#include <vector>

#include "state/config.hpp"
#include "state/instant.hpp"

namespace zorvelin::sync {

struct WatermarkFacts {
    const state::ActivityList& rides;  // every recorded ride
    state::Instant current;            // the stored watermark
    state::Instant now;
    bool filesSettling = false;  // files seen in the folder and not recorded yet
    // The rides noted as owed when they were recorded (the journal); none when null.
    const std::set<std::string>* owed = nullptr;
};

// The latest start of an uploaded ride that is not in the future and comes before every ride
// still owed (pending and later than the watermark); the current watermark when that is not
// later. Never moves back.
state::Instant RaisedWatermark(const WatermarkFacts& facts);

// A stored watermark in the future (a clock that was wrong when it was set, or one set back
// since) would hold back every ride until that day. It goes back to the start of the latest
// recorded ride that is not in the future and not noted as owed, whatever its status, or to
// the zero time when there is none: no further, so every ride the rider was left to upload
// (present at the first pass, or dated before the watermark when it was recorded) stays left;
// and no less far, so a ride begun around the clock's step, whose records carry the clock's
// new time, is later than it and goes up. An owed ride goes up whatever (IsDue). Nothing when
// it is not in the future.
std::optional<state::Instant> BroughtBackWatermark(const WatermarkFacts& facts);

}  // namespace zorvelin::sync
