#pragma once
// The upload watermark: pending rides that start after it are uploaded by themselves. It
// never moves past the present, so one ride dated in the future (a wrong clock on the
// recorder) cannot hold every later ride back. Nor does it move while another new ride is still
// on its way (its file settling, or waiting in the queue for its upload): that ride may have
// started before the one just uploaded, and after a restart it would be taken for an old ride
// that waits for the rider.
#include "state/instant.hpp"

namespace zorvelin::sync {

// The watermark after a ride starting at `start` was uploaded: forward only, at most `now`,
// and not at all while `othersOnTheirWay`.
state::Instant RaisedWatermark(const state::Instant& current, const state::Instant& start,
                               const state::Instant& now, bool othersOnTheirWay);

// A stored watermark later than `now` comes back to `now`; any other stays.
state::Instant WatermarkNoLaterThan(const state::Instant& stored, const state::Instant& now);

}  // namespace zorvelin::sync
