// The time from a ride's file being complete to its "uploaded" record in the state file, as a
// rider sees it: the folder watcher of the shell, the engine with its shipped settings (a
// settle time of 2 seconds, the 30-second timer as the backup), the real store and the real
// client against the stand-in service on 127.0.0.1. Twenty rides, one after the other, each
// written the way a recorder writes it (header first, records in chunks, the header fixed up
// and the CRC appended last), or all at once. Reported: the median and the longest time.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ardvik/client.hpp"
#include "fit_writer.hpp"
#include "growing_ride.hpp"
#include "platform/seal.hpp"
#include "state/store.hpp"
#include "stub_server.hpp"
#include "sync/engine.hpp"
#include "temp_dir.hpp"
#include "ui/folder_watcher.hpp"

namespace {

using namespace zorvelin;
using Clock = std::chrono::steady_clock;

constexpr const char* kUser = "5538710";
constexpr const char* kEmail = "rider@example.com";

QCoreApplication* EnsureApp() {
    static int argc = 1;
    static char name[] = "sync-latency-bench";
    static char* argv[] = {name, nullptr};
    static auto* app = new QCoreApplication(argc, argv);
    return app;
}

bool Uploaded(const state::Store& store, const std::string& id) {
    auto a = store.Snapshot().ActivityByID(id);
    return a && a->Status == state::StatusUploaded;
}

void CompleteToUploaded(benchmark::State& state) {
    const bool recorder = state.range(0) == 1;
    EnsureApp();
    testing::TempDir home;
    stub::Server service;
    if (!service.start().empty()) {
        state.SkipWithError("the stand-in did not start");
        return;
    }
    const auto dataDir = home / "TPVirtual";
    const auto fitDir = dataDir / kUser / "FITFiles";
    std::filesystem::create_directories(fitDir);
    auto store = state::Store::Load((home / "config.json").string(),
                                    platform::KeyFileSealer((home / "key").string()));
    const std::int64_t firstStart = std::time(nullptr) - 1800;
    store->Update([&](state::Config& c) {
        c.Email = kEmail;
        c.Token = service.issueToken(kEmail);
        c.TPVirtualDir = dataDir.string();
        c.TPUserID = kUser;
        c.Initialized = true;
        c.LatestUploaded = state::Instant::FromUnix(firstStart - 1800);
    });
    auto client = std::make_shared<const ardvik::Client>(ardvik::ClientSettings{service.origin()});
    sync::Engine engine(store, client, nullptr, sync::EngineOptions{});
    ui::FolderWatcher watcher([&engine] { engine.Trigger(); });
    watcher.follow(dataDir.string(), kUser);
    engine.Start();

    std::vector<double> seconds;
    int i = 0;
    for (auto _ : state) {
        testing::RideOptions ride;
        ride.startUnix = firstStart + 10 * i;
        ride.seconds = 3600;
        ride.seed = static_cast<std::uint32_t>(i);
        const std::string bytes = testing::SynthesizeRide(ride);
        const std::string id = "ride-" + std::to_string(i++);
        const auto path = fitDir / (id + ".fit");
        if (recorder) {
            testing::GrowingRide growing(path, bytes, testing::GrowingRide::Style::Recorder);
            while (growing.step(bytes.size() / 8 + 1)) {
                QCoreApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            growing.finish();
        } else {
            testing::WriteFile(path, bytes);
        }
        const auto complete = Clock::now();
        while (!Uploaded(*store, id)) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const double took = std::chrono::duration<double>(Clock::now() - complete).count();
        state.SetIterationTime(took);
        seconds.push_back(took);
    }
    engine.Stop();
    std::sort(seconds.begin(), seconds.end());
    if (!seconds.empty()) {
        state.counters["median_s"] = seconds[seconds.size() / 2];
        state.counters["max_s"] = seconds.back();
    }
    state.SetLabel(recorder ? "written by a recorder, in chunks" : "written at once");
}

BENCHMARK(CompleteToUploaded)
    ->Arg(1)
    ->Arg(0)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
