/*
 * Keeps no state of its own: AfterExchange turns the old Reach and one outcome into a new Reach,
 * and MayTry reads that to send, probe or wait.
 */
#include "sync/reach.hpp"

namespace zorvelin::sync {

Reach AfterExchange(const Reach& before, Heard heard, Clock::Steady::time_point began,
                    RetryDelays probeDelays) {
    switch (heard) {
        case Heard::Answer:
            return Reach{};
        case Heard::NoAnswer:
        case Heard::ServerError: {
            // From a fresh Reach this gives 1, the least RetryDelay accepts.
            const int troubles = before.troubles + 1;
            return Reach{false, troubles, heard == Heard::ServerError,
                         began + RetryDelay(troubles, probeDelays)};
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
