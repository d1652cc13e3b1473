#pragma once
// Which recorded rides a pass uploads by itself.
#include "state/config.hpp"
#include "state/instant.hpp"

namespace zorvelin::sync {

// Pending and later than the watermark; or pending with the error of an attempt that is to be
// tried again: such a ride was due when it was first tried, and a later ride uploaded since
// must not turn it into one that waits for the rider.
bool IsDue(const state::Activity& ride, const state::Instant& watermark);

}  // namespace zorvelin::sync
