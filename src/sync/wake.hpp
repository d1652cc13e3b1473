#pragma once
// When the engine's loop thread next works, and at what: a pass over the rider's folder (on
// the timer, on request, or when a file still being written may have settled), or a dispatch
// of the rides whose time has come (a ride's retry time, the probe of a service that did not
// answer, another try at saving the state file, an upload just recorded).
#include <optional>

#include "sync/clock.hpp"

namespace zorvelin::sync {

struct WakeFacts {
    using TimePoint = Clock::Steady::time_point;
    TimePoint now;
    bool cancelled = false;                // Stop was called
    bool triggered = false;                // a pass was asked for
    bool dispatchAsked = false;            // the queue or the rides changed: dispatch again
    TimePoint nextFiring;                  // the timer
    std::optional<TimePoint> nextLook;     // a file still being written is looked at again
    std::optional<TimePoint> nextRetry;    // the earliest retry time of a waiting ride
    std::optional<TimePoint> nextProbe;    // the service is asked again (rides wait for it)
    std::optional<TimePoint> nextSaveTry;  // the state file could not be saved: try again
};

enum class WakeAction { Stop, Pass, Dispatch, Sleep };

struct Wake {
    WakeAction action;
    WakeFacts::TimePoint until{};  // for Sleep: the earliest time something is due
    bool operator==(const Wake&) const = default;
};

Wake DecideWake(const WakeFacts& facts);

}  // namespace zorvelin::sync
