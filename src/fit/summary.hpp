#pragma once
// What a ride was, from its FIT file: its totals as the file's session message tells them, or,
// in a file without one (a recorder that crashed, a file cut short), worked out from its
// record messages. Independent of the start-time rule, which stays as it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"

namespace zorvelin::fit {

// Each figure is absent when the file does not tell it (no such field, or its invalid value).
struct RideSummary {
    std::optional<std::uint64_t> elapsedMs;  // total_elapsed_time
    std::optional<std::uint64_t> timerMs;    // total_timer_time: moving
    std::optional<std::uint64_t> distanceCm;
    std::optional<double> avgPowerW;
    std::optional<std::uint32_t> maxPowerW;
    std::optional<double> avgHeartRateBpm;
    std::optional<std::uint32_t> maxHeartRateBpm;
    std::optional<double> avgCadenceRpm;
    std::optional<std::uint32_t> caloriesKcal;
    std::optional<std::uint32_t> ascentM;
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
