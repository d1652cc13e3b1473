/*
 * Turns a snapshot of times and flags into the loop's next action, tested in order of precedence:
 * stop, pass, dispatch, else sleep.
 */
#include "sync/wake.hpp"

#include <algorithm>

namespace zorvelin::sync {

Wake DecideWake(const WakeFacts& f) {
    if (f.cancelled)
        return {WakeAction::Stop};
    auto come = [&](const std::optional<WakeFacts::TimePoint>& t) { return t && f.now >= *t; };
    if (f.triggered || f.now >= f.nextFiring || come(f.nextLook))
        return {WakeAction::Pass};
    if (f.dispatchAsked || come(f.nextRetry) || come(f.nextProbe) || come(f.nextSaveTry))
        return {WakeAction::Dispatch};
    // The timer bounds the sleep even when no optional time is set.
    auto until = f.nextFiring;
    for (const auto& t : {f.nextLook, f.nextRetry, f.nextProbe, f.nextSaveTry}) {
        if (t)
            until = std::min(until, *t);
    }
    return {WakeAction::Sleep, until};
}

}  // namespace zorvelin::sync
