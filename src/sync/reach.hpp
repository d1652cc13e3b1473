#pragma once
// Whether the service can be reached: one schedule for the whole engine, not one per ride.
// After an exchange with no answer the rides wait, and the service is probed (the look-up of
// the first waiting ride) after a delay that doubles with each probe left unanswered, up to a
// cap. The first answer of any kind, to a probe or to anything else, makes every waiting ride
// due at once.
#include <optional>

#include "sync/clock.hpp"
#include "sync/retry.hpp"
#include "sync/verdict.hpp"

namespace zorvelin::sync {

struct Reach {
    bool reachable = true;
    int noAnswers = 0;                      // exchanges in a row that got no answer
    Clock::Steady::time_point nextProbe{};  // when the service is asked again; unreachable only
    bool operator==(const Reach&) const = default;
};

// After an exchange that was heard as `heard` at `now`.
Reach AfterExchange(const Reach& before, Heard heard, Clock::Steady::time_point now,
                    RetryDelays probeDelays);

// Whether the uploader may take a ride now: at once while the service can be reached, else
// only as the probe, once its time has come.
enum class Go { Send, Probe, Wait };
Go MayTry(const Reach& reach, Clock::Steady::time_point now);

}  // namespace zorvelin::sync
