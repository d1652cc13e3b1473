// Update and Snapshot on a state of 5,000 activities (1,000 to 100,000 where a benchmark takes
// the count), against writing the same bytes raw; loading against a raw read and parse.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/files.hpp"
#include "state/codec.hpp"
#include "state/store.hpp"
#include "temp_dir.hpp"

namespace {

using namespace zorvelin;
using namespace zorvelin::state;

constexpr int kActivities = 5000;

Config bigConfig(int count = kActivities) {
    Config cfg;
    cfg.Email = "rider@example.com";
    cfg.Token = std::string(400, 't');
    cfg.TPUserID = "12345";
    cfg.TPVirtualDir = "/home/rider/Documents/TPVirtual";
    cfg.LatestUploaded = Instant::Now();
    cfg.Initialized = true;
    for (int i = 0; i < count; ++i) {
        const std::string id = "2024-03-10-08-15-" + std::to_string(100000 + i);
        cfg.Activities.push_back(Activity{id, cfg.TPVirtualDir + "/12345/FITFiles/" + id + ".fit",
                                          Instant::FromUnix(1710054930 + i * 3600L, 0, 3600),
                                          i % 2 ? StatusUploaded : StatusPending,
                                          i % 2 ? std::to_string(900000 + i) : "", "",
                                          i % 2 ? Instant::Now() : Instant()});
    }
    return cfg;
}

struct Fixture {
    testing::TempDir dir;
    std::string path = (dir / "zorvelin" / "config.json").string();
    std::shared_ptr<const platform::Sealer> sealer =
        platform::KeyFileSealer((dir / "token.key").string());
    std::shared_ptr<Store> store = Store::Load(path, sealer);

    explicit Fixture(int count = kActivities) : count(count) {
        Config big = bigConfig(count);
        store->Update([&](Config& cfg) { cfg = big; });
    }
    const int count;
};

// Each case with a state file of 1,000 to 100,000 activities.
void StateSizes(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond);
    for (int count : {1000, 5000, 10000, 100000})
        b->Arg(count);
}

// One save after a change of one ride: the store's whole work (the change, the file written,
// flushed and renamed). Anchor: BM_RawReplaceFile with the same count.
void BM_Update(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        f.store->Update([&](Config& cfg) {
            cfg.SetActivityStatus(cfg.Activities[i++ % f.count].ExternalID, StatusFailed, "",
                                  "upload failed: boom");
        });
    }
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(std::filesystem::file_size(f.path)));
}
BENCHMARK(BM_Update)->Apply(StateSizes)->UseRealTime();

// Loading the state file. Anchor: BM_RawReadParse with the same count.
void BM_Load(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto loaded = Store::Load(f.path, f.sealer);
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_Load)->Apply(StateSizes);

// The same file read whole and parsed into a JSON document (nlohmann-json), nothing more.
void BM_RawReadParse(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const std::string bytes = platform::ReadWholeFile(f.path, kMaxStateFileBytes).data;
        auto parsed = nlohmann::json::parse(bytes);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_RawReadParse)->Apply(StateSizes);

// What the interface thread waits for when the rider changes something (a user, a setting):
// the change applied and shown, its save left to a worker (Persist, timed by BM_Update).
void BM_Apply(benchmark::State& state) {
    Fixture f;
    int i = 0;
    for (auto _ : state) {
        f.store->Apply([&](Config& cfg) {
            cfg.SetActivityStatus(cfg.Activities[i++ % kActivities].ExternalID, StatusFailed, "",
                                  "upload failed: boom");
        });
    }
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond)->UseRealTime();

// The longest the interface thread waits on the store while the engine saves a
// 5,000-activity state ten times: the engine's thread updates one ride ten times (each update
// writes the file), while the interface thread reads the store every 2 ms, as its refreshes
// do: a private copy (Snapshot, argument shared:0) or the shared configuration (Current, as
// the shell reads it, shared:1). The stall is the time a read takes. Goal: under 16 ms, one frame.
// With argument 0 the engine's thread stays idle for as long instead: the stalls that a busy
// machine's scheduler alone causes, to compare with. (Under `chrt -f 10` other programs' load
// counts for less.)
void BM_InterfaceStallWhileEngineSaves(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    const bool saving = state.range(0) != 0;
    const bool shared = state.range(1) != 0;
    Fixture f;
    Clock::duration longest{};
    std::int64_t snapshots = 0;
    std::int64_t overAFrame = 0;
    for (auto _ : state) {
        std::atomic<bool> engineBusy{true};
        std::thread engine([&] {
            if (saving) {
                for (int i = 0; i < 10; ++i) {
                    f.store->Update([&](Config& cfg) {
                        cfg.SetActivityStatus(cfg.Activities[i].ExternalID, StatusUploaded, "r",
                                              "");
                    });
                }
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
            engineBusy = false;
        });
        while (engineBusy) {
            const auto start = Clock::now();
            if (shared) {
                auto current = f.store->Current();
                benchmark::DoNotOptimize(current);
            } else {
                Config copy = f.store->Snapshot();
                benchmark::DoNotOptimize(copy);
            }
            const auto took = Clock::now() - start;
            longest = std::max(longest, took);
            overAFrame += took > std::chrono::milliseconds(16);
            ++snapshots;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        engine.join();
    }
    state.counters["longest_stall_ms"] = std::chrono::duration<double, std::milli>(longest).count();
    state.counters["snapshots"] = static_cast<double>(snapshots);
    state.counters["over_16ms"] = static_cast<double>(overAFrame);
}
BENCHMARK(BM_InterfaceStallWhileEngineSaves)
    ->ArgNames({"saving", "shared"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Snapshot(benchmark::State& state) {
    Fixture f;
    for (auto _ : state) {
        Config copy = f.store->Snapshot();
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMicrosecond);

// The CPU part of a save: encoding, with the token sealed.
void BM_Encode(benchmark::State& state) {
    Fixture f;
    const Config cfg = f.store->Snapshot();
    for (auto _ : state) {
        auto text = EncodeConfig(cfg, *f.sealer);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMicrosecond);

void BM_Decode(benchmark::State& state) {
    Fixture f;
    const std::string bytes = platform::ReadWholeFile(f.path, kMaxStateFileBytes).data;
    for (auto _ : state) {
        Config cfg = DecodeConfig(bytes, *f.sealer);
        benchmark::DoNotOptimize(cfg);
    }
}
BENCHMARK(BM_Decode)->Unit(benchmark::kMicrosecond);

// The same bytes written the way a save writes them: temporary file, flush, rename.
void BM_RawReplaceFile(benchmark::State& state) {
    Fixture f(static_cast<int>(state.range(0)));
    const std::string bytes = platform::ReadWholeFile(f.path, kMaxStateFileBytes).data;
    for (auto _ : state) {
        benchmark::DoNotOptimize(platform::ReplaceFile(f.path, f.path + ".tmp", bytes));
    }
}
BENCHMARK(BM_RawReplaceFile)->Apply(StateSizes)->UseRealTime();

// The same bytes written plainly, with no flush to disk and no rename.
void BM_RawWriteNoFlush(benchmark::State& state) {
    Fixture f;
    const std::string bytes = platform::ReadWholeFile(f.path, kMaxStateFileBytes).data;
    for (auto _ : state) {
        std::ofstream out(f.path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}
BENCHMARK(BM_RawWriteNoFlush)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
