#pragma once
// Which failed uploads are tried again by themselves, and when. A failure that got no answer
// from the service, or an answer asking to come back later, says nothing against the ride:
// it stays pending and is tried again after a delay that doubles with each failure in a row,
// up to a cap. Every other refusal is final until the rider asks again.
#include <chrono>

#include "ardvik/outcome.hpp"

namespace zorvelin::sync {

bool IsRetried(ardvik::ErrorKind kind);

struct RetryDelays {
    std::chrono::milliseconds first = std::chrono::seconds(5);
    std::chrono::milliseconds cap = std::chrono::minutes(30);
};

// The wait before the next try after `failures` (1 or more) failures in a row.
std::chrono::milliseconds RetryDelay(int failures, RetryDelays delays);

}  // namespace zorvelin::sync
