#pragma once
// Whether the service can be reached: one schedule for the whole engine, not one per ride.
// After an exchange with no answer, or a server error, the rides wait, and the service is
// probed (the look-up of the first waiting ride) after a delay that doubles with each probe
// that fails again, up to a short cap, counted from when that probe began, so that a probe
// left unanswered until its time limit is followed at once by the next. The first good
// answer, to a probe or to anything else, makes every waiting ride due at once.
#include <optional>

#include "sync/clock.hpp"
#include "sync/retry.hpp"
#include "sync/verdict.hpp"

namespace zorvelin::sync {

struct Reach {
    bool reachable = true;
    int troubles = 0;                       // exchanges in a row with no good answer
    bool serverErrors = false;              // the last of them was a server error
    Clock::Steady::time_point nextProbe{};  // when the service is asked again; unreachable only
    bool operator==(const Reach&) const = default;
};

// After an exchange that began at `began` and was heard as `heard`.
Reach AfterExchange(const Reach& before, Heard heard, Clock::Steady::time_point began,
                    RetryDelays probeDelays);

// Whether the uploader may take a ride now: at once while the service can be reached, else
// only as the probe, once its time has come.
enum class Go { Send, Probe, Wait };
Go MayTry(const Reach& reach, Clock::Steady::time_point now);

}  // namespace zorvelin::sync
