// Start-time reading of a four-hour ride (one record a second) against the I/O-free limit:
// a plain loop that touches every byte of the same buffer once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "fit/fit.hpp"
#include "fit_writer.hpp"
#include "temp_dir.hpp"

namespace {

const std::string& FourHourRide() {
    static const std::string ride = [] {
        zorvelin::testing::RideOptions o;
        o.seconds = 4 * 3600;
        return zorvelin::testing::SynthesizeRide(o);
    }();
    return ride;
}

void BM_PlainLoop(benchmark::State& state) {
    const std::string& bytes = FourHourRide();
    for (auto _ : state) {
        std::uint32_t sum = 0;
        for (unsigned char c : bytes)
            sum += c;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_PlainLoop);

void BM_ParseStartTime(benchmark::State& state) {
    const std::string& bytes = FourHourRide();
    for (auto _ : state) {
        auto result = zorvelin::fit::parseStartTime(bytes);
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
    state.counters["records"] = 4 * 3600;
}
BENCHMARK(BM_ParseStartTime);

// The same through the file system: open, read whole, close, walk.
void BM_ParseStartTimeFile(benchmark::State& state) {
    const std::string& bytes = FourHourRide();
    zorvelin::testing::TempDir dir;
    const auto path = dir / "ride.fit";
    zorvelin::testing::WriteFile(path, bytes);
    for (auto _ : state) {
        auto result = zorvelin::fit::ParseStartTime(path.string());
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseStartTimeFile);

}  // namespace
