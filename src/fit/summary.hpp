#pragma once
// What a ride was, from its FIT file: its totals as the file's session message tells them, or,
// in a file without one (a recorder that crashed, a file cut short), worked out from its
// record messages. Independent of the start-time rule, which stays as it is.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/result.hpp"

namespace zorvelin::fit {

// A figure the file may not tell, read like a std::optional but the size of its value: the
// one value no figure takes stands for "not told" (the largest whole number, which FIT itself
// calls invalid; NaN for a fraction). A summary is kept for every ride with a file, so the
// flag and its padding, half of each optional, add up.
template <class T>
class Figure {
  public:
    constexpr Figure() = default;
    constexpr Figure(std::nullopt_t) {}  // NOLINT(google-explicit-constructor): as optional
    constexpr Figure(T value) : value_(value) {}     // NOLINT(google-explicit-constructor)
    constexpr Figure(const std::optional<T>& value)  // NOLINT(google-explicit-constructor)
        : value_(value ? *value : kNone) {}
    constexpr operator std::optional<T>() const {  // NOLINT(google-explicit-constructor)
        return has_value() ? std::optional<T>(value_) : std::nullopt;
    }

    constexpr bool has_value() const {
        if constexpr (std::is_floating_point_v<T>)
            return value_ == value_;  // NaN only differs from itself
        else
            return value_ != kNone;
    }
    constexpr explicit operator bool() const { return has_value(); }
    constexpr const T& operator*() const { return value_; }
    constexpr T value_or(T other) const { return has_value() ? value_ : other; }

    friend constexpr bool operator==(const Figure& a, const Figure& b) {
        return a.has_value() == b.has_value() && (!a.has_value() || a.value_ == b.value_);
    }
    friend constexpr bool operator==(const Figure& a, const T& b) {
        return a.has_value() && a.value_ == b;
    }
    friend constexpr bool operator==(const Figure& a, std::nullopt_t) { return !a.has_value(); }

  private:
    static constexpr T kNone = std::is_floating_point_v<T> ? std::numeric_limits<T>::quiet_NaN()
                                                           : std::numeric_limits<T>::max();
    T value_ = kNone;
};

static_assert(sizeof(Figure<double>) == sizeof(double));

// Each figure is absent when the file does not tell it (no such field, or its invalid value).
struct RideSummary {
    Figure<std::uint64_t> elapsedMs;  // total_elapsed_time
    Figure<std::uint64_t> timerMs;    // total_timer_time: moving
    Figure<std::uint64_t> distanceCm;
    Figure<double> avgPowerW;
    Figure<std::uint32_t> maxPowerW;
    Figure<double> avgHeartRateBpm;
    Figure<std::uint32_t> maxHeartRateBpm;
    Figure<double> avgCadenceRpm;
    Figure<std::uint32_t> caloriesKcal;
    Figure<std::uint32_t> ascentM;
    bool fromRecords = false;  // worked out from the records: the file has no session
    bool operator==(const RideSummary&) const = default;
};

// The summary of the first FIT file in `bytes` (chained files after it do not count):
//  - one session message: its figures; several (a multisport file): times, distances,
//    calories and ascent added up, maxima the largest, averages weighted by each session's
//    timer time;
//  - no session: from the records read up to where the file stops: duration the last minus
//    the first record timestamp, distance the largest, averages and maxima over the records
//    that hold the field.
// A message cut short or a size that runs past the end ends the reading with what was read.
// Errors: those of the start-time reader for what is no FIT file ("fit: file too small", "fit:
// not a FIT file", "fit: invalid header size N"), and "fit: no session or record message".
Result<RideSummary> parseSummary(std::string_view bytes);
// The same for a file (at most kMaxRideBytes); the file system's error text when it cannot
// be read.
Result<RideSummary> ReadSummary(const std::string& path);

// One record message's values for a chart: seconds from the first record, and each value when
// the record holds it.
struct RideSample {
    std::uint32_t second = 0;
    std::optional<std::uint16_t> powerW;
    std::optional<std::uint8_t> heartRateBpm;
    std::optional<std::uint8_t> cadenceRpm;
};
// The records of the first FIT file in `bytes` that carry a timestamp, in file order; empty
// when the file is no FIT file.
std::vector<RideSample> parseSamples(std::string_view bytes);

}  // namespace zorvelin::fit
