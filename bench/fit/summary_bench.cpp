// The ride summary of a 2.4 MB ride (one record a second, 44 hours of them) in memory, against
// the plain loop of start_time_bench.cpp. bench/fit/sdk-rate measures the vendor's JavaScript
// SDK on the same file for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "fit/summary.hpp"
#include "fit_writer.hpp"

namespace {

const std::string& BigRide() {
    static const std::string ride = [] {
        zorvelin::testing::RideOptions o;
        o.seconds = 160'000;  // about 2.4 MB
        return zorvelin::testing::SynthesizeRide(o);
    }();
    return ride;
}

void BM_RideSummary(benchmark::State& state) {
    const std::string& bytes = BigRide();
    for (auto _ : state) {
        auto summary = zorvelin::fit::parseSummary(bytes);
        benchmark::DoNotOptimize(summary);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["file_mb"] = static_cast<double>(bytes.size()) / 1e6;
}
BENCHMARK(BM_RideSummary);

// Without a session the records are what tells the ride: every record's values are read.
void BM_RideSummaryFromRecords(benchmark::State& state) {
    static const std::string cut = [] {
        zorvelin::testing::RideOptions o;
        o.seconds = 160'000;
        o.cutShort = true;
        return zorvelin::testing::SynthesizeRide(o);
    }();
    for (auto _ : state) {
        auto summary = zorvelin::fit::parseSummary(cut);
        benchmark::DoNotOptimize(summary);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * cut.size()));
}
BENCHMARK(BM_RideSummaryFromRecords);

// The samples of a ride page's chart.
void BM_RideSamples(benchmark::State& state) {
    const std::string& bytes = BigRide();
    for (auto _ : state) {
        auto samples = zorvelin::fit::parseSamples(bytes);
        benchmark::DoNotOptimize(samples);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_RideSamples);

}  // namespace
