/*
 * Two stateless rules; the answer of the first feeds the second as its due fact.
 */
#include "sync/due.hpp"

namespace zorvelin::sync {

bool IsDue(const state::Activity& ride, const state::Instant& watermark, bool notedOwed) {
    if (ride.Status != state::StatusPending)
        return false;
    // A start equal to the watermark is not later.
    return ride.StartTime > watermark || notedOwed || !ride.Error.empty();
}

bool JoinsQueue(const QueueFacts& facts) {
    return facts.due && facts.signedIn && !facts.queued && !facts.backingOff;
}

}  // namespace zorvelin::sync
