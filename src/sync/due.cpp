/*
 * Pure predicates over recorded facts; IsDue's answer reaches JoinsQueue as `facts.due`.
 */
#include "sync/due.hpp"

namespace zorvelin::sync {

bool IsDue(const state::Activity& ride, const state::Instant& watermark) {
    if (ride.Status != state::StatusPending)
        return false;
    // Strictly later: a ride starting exactly at the watermark is due only with an error.
    return ride.StartTime > watermark || !ride.Error.empty();
}

bool JoinsQueue(const QueueFacts& facts) {
    return facts.due && facts.signedIn && !facts.queued && !facts.backingOff;
}

}  // namespace zorvelin::sync
