#include "sync/retry.hpp"

#include <algorithm>

namespace zorvelin::sync {

bool IsRetried(ardvik::ErrorKind kind) {
    return kind == ardvik::ErrorKind::Transport || kind == ardvik::ErrorKind::TryLater;
}

std::chrono::milliseconds RetryDelay(int failures, RetryDelays delays) {
    auto delay = std::max(delays.first, std::chrono::milliseconds(1));
    for (int i = 1; i < failures && delay < delays.cap; ++i)
        delay *= 2;
    return std::min(delay, delays.cap);
}

}  // namespace zorvelin::sync
