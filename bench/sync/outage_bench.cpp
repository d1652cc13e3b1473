// The time from the Ardvik service coming back after an outage to every ride that waited for
// it being uploaded: the engine with its shipped schedule (while rides wait, the service is
// asked 5 s after the exchange that failed, then every 9 s, each look-up within 10 s), the
// real store and client, the stand-in on 127.0.0.1. Five rides finish at random moments
// during the outage, each announced to the engine as the folder watcher would.
//
// The service is away in one of two ways: refused (its process is down: connections are
// refused) or unanswered (it accepts requests and never answers them, until it is restarted:
// the requests it held then end with 503). A third run has the refused service come back with
// the system reporting the network back (the shell then asks the engine at once).
//
// A one-minute outage runs in real time. A one-hour one runs on a test clock that moves fast
// while the service is away (the engine asks it on its own schedule all the same) and in step
// with real time from the moment it is back, which is what is measured. Reported: the median
// and the longest time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ardvik/client.hpp"
#include "fit_writer.hpp"
#include "manual_clock.hpp"
#include "platform/seal.hpp"
#include "state/store.hpp"
#include "stub_server.hpp"
#include "sync/clock.hpp"
#include "sync/engine.hpp"
#include "sync/exit_guard.hpp"
#include "temp_dir.hpp"

namespace {

using namespace zorvelin;
using namespace std::chrono_literals;
using Real = std::chrono::steady_clock;

constexpr const char* kUser = "5538710";
constexpr const char* kEmail = "rider@example.com";
constexpr int kRides = 5;

bool AllUploaded(const state::Store& store, int rides) {
    const auto cfg = store.Snapshot();
    int up = 0;
    for (const auto& a : cfg.Activities)
        up += a.Status == state::StatusUploaded;
    return up == rides;
}

void WaitIdle() {
    while (sync::detail::BusyThreads() != 0)
        std::this_thread::sleep_for(1ms);
}

// One outage of `outage`; returns the seconds from the service's return to the last upload.
enum class Away { Refused, Unanswered, RefusedNetworkBack };

double OneOutage(std::chrono::seconds outage, bool testClock, Away away, std::uint32_t seed) {
    testing::TempDir home;
    stub::Server service;
    if (!service.start().empty())
        return -1;
    const auto dataDir = home / "TPVirtual";
    const auto fitDir = dataDir / kUser / "FITFiles";
    std::filesystem::create_directories(fitDir);
    auto store = state::Store::Load((home / "config.json").string(),
                                    platform::KeyFileSealer((home / "key").string()));
    const std::int64_t now = std::time(nullptr);
    store->Update([&](state::Config& c) {
        c.Email = kEmail;
        c.Token = service.issueToken(kEmail);
        c.TPVirtualDir = dataDir.string();
        c.TPUserID = kUser;
        c.Initialized = true;
        c.LatestUploaded = state::Instant::FromUnix(now - 3600);
    });
    auto client = std::make_shared<const ardvik::Client>(
        ardvik::ClientSettings{service.origin(), std::chrono::seconds(90), ""});
    auto clock = std::make_shared<testing::ManualClock>();
    sync::EngineOptions options;  // the shipped schedule
    if (testClock)
        options.clock = clock;
    sync::Engine engine(store, client, nullptr, options);
    engine.Start();
    WaitIdle();

    // The service goes away; the rides finish at random moments meanwhile.
    std::mt19937 random(seed);
    std::vector<std::chrono::seconds> finish;
    for (int i = 0; i < kRides; ++i)
        finish.push_back(std::chrono::seconds(random() % outage.count()));
    std::sort(finish.begin(), finish.end());
    if (away == Away::Unanswered)
        service.holdForever("/app/*");
    else
        service.pause();
    const auto began = Real::now();
    std::chrono::seconds simulated{0};
    for (int i = 0; i <= kRides; ++i) {
        const auto until = i < kRides ? finish[i] : outage;
        if (testClock) {
            for (; simulated < until; simulated += 1s) {
                clock->Advance(1s);
                std::this_thread::sleep_for(1ms);
                if (away != Away::Unanswered)  // a held look-up keeps its thread busy
                    WaitIdle();
            }
        } else {
            std::this_thread::sleep_until(began + until);
        }
        if (i == kRides)
            break;
        testing::RideOptions ride;
        ride.startUnix = now - 1800 + 60 * i;
        ride.seconds = 1200;
        ride.seed = static_cast<std::uint32_t>(i);
        testing::WriteFile(fitDir / ("ride-" + std::to_string(i) + ".fit"),
                           testing::SynthesizeRide(ride));
        engine.Trigger();
    }

    // Back: from here on the test clock keeps pace with real time.
    if (away == Away::Unanswered) {
        service.pause();  // the restart ends the requests it held
        service.clearKnobs();
    }
    if (!service.resume().empty())
        return -1;
    const auto back = Real::now();
    if (away == Away::RefusedNetworkBack)
        engine.ProbeNow();
    std::atomic<bool> done{false};
    std::thread pacer;
    if (testClock) {
        pacer = std::thread([&] {
            auto last = Real::now();
            while (!done) {
                std::this_thread::sleep_for(1ms);
                const auto t = Real::now();
                clock->Advance(t - last);
                last = t;
            }
        });
    }
    while (!AllUploaded(*store, kRides))
        std::this_thread::sleep_for(2ms);
    const double took = std::chrono::duration<double>(Real::now() - back).count();
    done = true;
    if (pacer.joinable())
        pacer.join();
    engine.Stop();
    WaitIdle();
    return took;
}

void BackAfterOutage(benchmark::State& state) {
    const auto outage = std::chrono::seconds(state.range(0));
    const auto away = static_cast<Away>(state.range(1));
    const bool testClock = outage > 60s;
    std::vector<double> seconds;
    std::uint32_t seed = 1;
    for (auto _ : state) {
        const double took = OneOutage(outage, testClock, away, seed++);
        if (took < 0) {
            state.SkipWithError("the stand-in did not start");
            return;
        }
        state.SetIterationTime(took);
        seconds.push_back(took);
    }
    std::sort(seconds.begin(), seconds.end());
    if (!seconds.empty()) {
        state.counters["median_s"] = seconds[seconds.size() / 2];
        state.counters["max_s"] = seconds.back();
    }
    const char* how = away == Away::Unanswered ? "unanswered"
                      : away == Away::Refused  ? "refused"
                                               : "refused, the network reported back";
    state.SetLabel(std::string(testClock ? "test clock, " : "real time, ") + how);
}

BENCHMARK(BackAfterOutage)
    ->Args({60, static_cast<int>(Away::Refused)})
    ->Args({60, static_cast<int>(Away::Unanswered)})
    ->Args({60, static_cast<int>(Away::RefusedNetworkBack)})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BackAfterOutage)
    ->Args({3600, static_cast<int>(Away::Refused)})
    ->Args({3600, static_cast<int>(Away::Unanswered)})
    ->Args({3600, static_cast<int>(Away::RefusedNetworkBack)})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
