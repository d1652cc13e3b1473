#include "sync/due.hpp"

namespace zorvelin::sync {

bool IsDue(const state::Activity& ride, const state::Instant& watermark) {
    if (ride.Status != state::StatusPending)
        return false;
    return ride.StartTime > watermark || !ride.Error.empty();
}

}  // namespace zorvelin::sync
