#pragma once
// Windows file times as the program's FileTime.
#include <windows.h>

#include <chrono>
#include <cstdint>

#include "platform/files.hpp"

namespace zorvelin::platform {

// A FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
inline FileTime FromFileTime(const FILETIME& time) {
    const auto ticks = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    constexpr std::int64_t kTicksFrom1601To1970 = 116444736000000000;
    return FileTime(std::chrono::nanoseconds((ticks - kTicksFrom1601To1970) * 100));
}

}  // namespace zorvelin::platform
