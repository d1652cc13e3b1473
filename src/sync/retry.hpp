#pragma once
// How long to wait before the next try: a delay that doubles with each failure in a row, up
// to a cap. It times a ride the service asked to come back later, and the probes of a service
// that does not answer at all.
#include <chrono>
#include <optional>

namespace zorvelin::sync {

struct RetryDelays {
    std::chrono::milliseconds first = std::chrono::seconds(5);
    std::chrono::milliseconds cap = std::chrono::minutes(30);
};

// The wait before the next try after `failures` (1 or more) failures in a row.
std::chrono::milliseconds RetryDelay(int failures, RetryDelays delays);

// The wait of a ride after its `failures`-th "try later" in a row: the time the answer asked
// for (Retry-After) when it named one, else the doubling delay; never more than the cap, and
// never less than a second, so a service that asks for "now" again and again is not flooded.
std::chrono::milliseconds RideRetryDelay(int failures,
                                         std::optional<std::chrono::seconds> retryAfter,
                                         RetryDelays delays);

}  // namespace zorvelin::sync
