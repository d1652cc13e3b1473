#pragma once
// When the state file is replaced while another program (an antivirus scanner, the search
// indexer, a backup tool) has it open without delete sharing, Windows refuses the rename for
// as long as that program holds it, usually a few milliseconds. Such a refusal is waited out
// for about a second before the save counts as failed.
#include <chrono>
#include <cstdint>
#include <optional>

namespace zorvelin::platform {

// Windows error codes of a rename refused because the file is in use.
inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorLockViolation = 33;

// The wait before the next try, after try number `attempt` (counted from 1) failed with the
// Windows error `code`; nothing when the error is not one of a file in use, or when the
// tries so far have waited about a second in all.
std::optional<std::chrono::milliseconds> ReplaceRetryDelay(std::uint32_t code, int attempt);

}  // namespace zorvelin::platform
