/*
 * Both functions are pure: the time comes in as an argument, and the new state is returned, not
 * stored.
 */
#include "sync/reach.hpp"

namespace zorvelin::sync {

Reach AfterExchange(const Reach& before, Heard heard, Clock::Steady::time_point now,
                    RetryDelays probeDelays) {
    switch (heard) {
        case Heard::Answer:
            return Reach{};
        case Heard::NoAnswer: {
            const int noAnswers = before.noAnswers + 1;
            // Counted before the delay is worked out: with a first delay of 5 s, silences wait 5,
            // 10, 20 s.
            return Reach{false, noAnswers, now + RetryDelay(noAnswers, probeDelays)};
        }
        case Heard::NoExchange:
            break;
    }
    return before;
}

Go MayTry(const Reach& reach, Clock::Steady::time_point now) {
    if (reach.reachable)
        return Go::Send;
    return now >= reach.nextProbe ? Go::Probe : Go::Wait;
}

}  // namespace zorvelin::sync
