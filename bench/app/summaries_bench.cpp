// The first start with 5,000 rides and no summary cache: the time until every row holds what
// its ride was, and the longest the interface thread went without turning (a 1 ms timer's
// largest gap) meanwhile. Each ride's file is a 20-minute ride of fit-synth's kind.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <thread>

#include "fit_writer.hpp"
#include "tabs_world.hpp"
#include "ui/ride_list.hpp"

namespace zorvelin::testing {
namespace {

constexpr int kRides = 5000;

void BM_SummariesOfAFirstStart(benchmark::State& state) {
    for (auto _ : state) {
        TabsWorld w;
        AddUser(w.home / "TPVirtual", "222", "Jane");
        w.signIn();
        w.store->Update([&](state::Config& cfg) {
            cfg.TPUserID = "222";
            cfg.Initialized = true;
            cfg.LatestUploaded = state::Instant::FromUnix(2000000000);
            for (int i = 0; i < kRides; ++i) {
                RideOptions ride;
                ride.seconds = 20 * 60;
                ride.seed = static_cast<std::uint32_t>(i);
                ride.startUnix = 1700000000 + i * 3600;
                const auto path = w.home / "rides" / ("ride-" + std::to_string(i) + ".fit");
                WriteFile(path, SynthesizeRide(ride));
                state::Activity a;
                a.ExternalID = "ride-" + std::to_string(i);
                a.FilePath = path.string();
                a.StartTime = state::Instant::FromUnix(ride.startUnix);
                a.Status = "uploaded";
                a.RemoteID = "R" + std::to_string(i);
                cfg.Activities.push_back(a);
            }
        });

        // The interface thread's turns: a timer that wants to run every millisecond.
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        // The reading starts with the program; the window's own start (before it turns at all)
        // is the start-up benchmark's.
        clock.start();
        w.start();
        w.window->findChild<QTabWidget*>()->setCurrentIndex(1);
        last = clock.nsecsElapsed();
        state.counters["start_ms"] = static_cast<double>(last) / 1e6;
        beat.start();
        const auto filled = [&] {
            const ui::RideList& rides = w.app->rides();
            for (std::size_t row = 0; row < rides.size(); ++row) {
                if (rides.summaryAtRow(row) == nullptr)
                    return false;
            }
            return rides.size() == static_cast<std::size_t>(kRides);
        };
        while (!filled() && clock.elapsed() < 120'000)
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
        beat.stop();
        state.SetIterationTime(seconds);
        state.counters["filled"] = filled() ? 1 : 0;
        state.counters["longest_ui_wait_ms"] = static_cast<double>(longest) / 1e6;
    }
}
BENCHMARK(BM_SummariesOfAFirstStart)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace zorvelin::testing
BENCHMARK_MAIN();
