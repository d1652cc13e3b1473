#include "platform/replace_retry.hpp"

#include <array>

namespace zorvelin::platform {

namespace {

// Short waits first (most holders let go within milliseconds), then steady ones; 1070 ms in
// all.
constexpr std::array<int, 8> kWaitsMs = {10, 20, 40, 80, 160, 250, 250, 260};

}  // namespace

std::optional<std::chrono::milliseconds> ReplaceRetryDelay(std::uint32_t code, int attempt) {
    if (code != kErrorAccessDenied && code != kErrorSharingViolation && code != kErrorLockViolation)
        return std::nullopt;
    if (attempt < 1 || attempt > static_cast<int>(kWaitsMs.size()))
        return std::nullopt;
    return std::chrono::milliseconds(kWaitsMs[static_cast<std::size_t>(attempt - 1)]);
}

}  // namespace zorvelin::platform
