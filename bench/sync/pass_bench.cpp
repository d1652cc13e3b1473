// Sync passes without the network (nobody signed in):
//  - a pass over a FITFiles folder of 5,000 rides that the state already lists, the pass
//    every 30 seconds of a rider with a long history;
//  - the first pass over 1,000 new rides, which reads every start time and writes the state.
// Passes are started through the public interface (Start, Trigger) and timed until the loop
// is idle again; the thread hand-over costs microseconds against the milliseconds measured.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <thread>

#include "ardvik/client.hpp"
#include "fit/fit.hpp"
#include "fit_writer.hpp"
#include "platform/seal.hpp"
#include "state/store.hpp"
#include "sync/engine.hpp"
#include "sync/exit_guard.hpp"
#include "temp_dir.hpp"

namespace {

using namespace zorvelin;

constexpr const char* kUser = "5538710";

// A data folder holding `count` short rides in 50 monthly folders.
struct DataFolder {
    testing::TempDir dir;
    explicit DataFolder(int count) {
        testing::RideOptions ride;
        ride.seconds = 60;
        ride.lapSeconds = 60;
        const std::string bytes = testing::SynthesizeRide(ride);
        for (int i = 0; i < count; ++i) {
            auto name = "2025-" + std::to_string(i % 50) + "/ride-" + std::to_string(i) + ".fit";
            testing::WriteFile(dir / "TPVirtual" / kUser / "FITFiles" / name, bytes);
        }
    }
};

std::shared_ptr<state::Store> freshStore(const testing::TempDir& dir, const std::string& name) {
    auto store = state::Store::Load((dir / (name + ".json")).string(),
                                    platform::KeyFileSealer((dir / "key").string()));
    store->Update([&](state::Config& c) {
        c.TPVirtualDir = (dir / "TPVirtual").string();
        c.TPUserID = kUser;
    });
    return store;
}

std::shared_ptr<const ardvik::Client> offlineClient() {
    return std::make_shared<ardvik::Client>(
        ardvik::ClientSettings{"http://127.0.0.1:9", std::chrono::seconds(1), ""});
}

void waitIdle() {
    while (sync::detail::BusyThreads() != 0)
        std::this_thread::yield();
}

void BM_PassOver5000KnownFiles(benchmark::State& state) {
    static DataFolder folder(5000);
    auto store = freshStore(folder.dir, "known");
    sync::Engine engine(store, offlineClient(), nullptr, std::chrono::hours(1));
    engine.Start();  // the first pass records all 5,000
    waitIdle();
    if (store->Snapshot().Activities.size() != 5000)
        state.SkipWithError("not all recorded");

    for (auto _ : state) {
        long before = sync::detail::PassesStarted();
        engine.Trigger();
        while (sync::detail::PassesStarted() == before)
            std::this_thread::yield();
        waitIdle();
    }
    state.counters["files"] = 5000;
}
BENCHMARK(BM_PassOver5000KnownFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two parts of that pass that grow with the history, for comparison.
void BM_ScanOf5000Files(benchmark::State& state) {
    static DataFolder& folder = *new DataFolder(5000);
    const std::string dir = (folder.dir / "TPVirtual" / kUser / "FITFiles").string();
    for (auto _ : state)
        benchmark::DoNotOptimize(fit::Scan(dir));
}
BENCHMARK(BM_ScanOf5000Files)->Unit(benchmark::kMillisecond);

void BM_SnapshotOf5000Activities(benchmark::State& state) {
    testing::TempDir dir;
    auto store = freshStore(dir, "snapshot");
    store->Update([](state::Config& c) {
        for (int i = 0; i < 5000; ++i) {
            state::Activity a;
            a.ExternalID = "ride-" + std::to_string(i);
            a.FilePath =
                "/home/rider/Documents/TPVirtual/5538710/FITFiles/2025-1/" + a.ExternalID + ".fit";
            a.Status = state::StatusPending;
            c.Activities.push_back(a);
        }
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(store->Snapshot());
}
BENCHMARK(BM_SnapshotOf5000Activities)->Unit(benchmark::kMillisecond);

void BM_FirstPassOver1000NewFiles(benchmark::State& state) {
    static DataFolder folder(1000);
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = freshStore(folder.dir, "first-" + std::to_string(run++));
        sync::Engine engine(store, offlineClient(), nullptr, std::chrono::hours(1));
        state.ResumeTiming();
        engine.Start();
        waitIdle();
        state.PauseTiming();
        if (store->Snapshot().Activities.size() != 1000)
            state.SkipWithError("not all recorded");
        state.ResumeTiming();
    }
    state.counters["files"] = 1000;
}
BENCHMARK(BM_FirstPassOver1000NewFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
