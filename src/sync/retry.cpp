/*
 * Stateless arithmetic: the caller counts the failures, and a named Retry-After replaces the
 * doubling.
 */
#include "sync/retry.hpp"

#include <algorithm>

namespace zorvelin::sync {

std::chrono::milliseconds RetryDelay(int failures, RetryDelays delays) {
    auto delay = std::max(delays.first, std::chrono::milliseconds(1));
    // Stopping at the cap keeps a large count from overflowing: from 5 s, the tenth failure gives
    // 2560 s, cut below to a 30-minute cap.
    for (int i = 1; i < failures && delay < delays.cap; ++i)
        delay *= 2;
    return std::min(delay, delays.cap);
}

std::chrono::milliseconds RideRetryDelay(int failures,
                                         std::optional<std::chrono::seconds> retryAfter,
                                         RetryDelays delays) {
    if (!retryAfter)
        return RetryDelay(failures, delays);
    const std::chrono::milliseconds asked = *retryAfter;
    // A cap under one second lowers this floor too, so the cap still wins.
    const std::chrono::milliseconds least =
        std::min<std::chrono::milliseconds>(std::chrono::seconds(1), delays.cap);
    return std::max(std::min(asked, delays.cap), least);
}

}  // namespace zorvelin::sync
