// What the interface thread spends after a store change, with 1,000 to 100,000 activities:
// the list brought up to date and the visible rows painted, after a change of one ride and
// after one that alters no ride. The store's own write is not timed.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QTabWidget>

#include <functional>
#include <map>
#include <thread>

#include "tabs_world.hpp"
#include "ui/tray.hpp"

namespace zorvelin::testing {
namespace {

// One world at a time: each holds its own store and window.
TabsWorld& world(int kActivities) {
    static std::map<int, TabsWorld*> worlds;
    if (worlds.count(kActivities) != 0)
        return *worlds[kActivities];
    for (auto& [count, old] : worlds)
        delete old;
    worlds.clear();
    TabsWorld* w = [kActivities] {
        auto* made = new TabsWorld;
        AddUser(made->home / "TPVirtual", "222", "Jane");
        made->signIn();
        made->store->Update([kActivities](state::Config& cfg) {
            cfg.TPUserID = "222";
            cfg.Initialized = true;
            cfg.LatestUploaded = state::Instant::FromUnix(2000000000);
            const char* statuses[] = {"pending", "uploaded", "failed"};
            for (int i = 0; i < kActivities; ++i) {
                state::Activity a;
                a.ExternalID = "ride-" + std::to_string(i);
                a.FilePath = "/nowhere/ride-" + std::to_string(i) + ".fit";
                a.StartTime = state::Instant::FromUnix(1700000000 + (i * 7919) % 100000 * 60);
                a.Status = statuses[i % 3];
                a.RemoteID = i % 3 == 1 ? "R" + std::to_string(i) : "";
                if (i % 3 == 1)
                    a.UploadedAt = state::Instant::FromUnix(a.StartTime.UnixSeconds() + 3600);
                cfg.Activities.push_back(a);
            }
        });
        made->start();
        // The program always has a tray, whose tooltip follows every change.
        new ui::Tray(made->app, made->window.get(), false, made->app);
        made->window->findChild<QTabWidget*>()->setCurrentIndex(1);
        QApplication::processEvents();
        return made;
    }();
    worlds[kActivities] = w;
    return *w;
}

// Times what the interface thread does after `change` (made on a thread of its own, as the
// engine changes the store, and not timed): the queued refresh (the tray's tooltip included)
// and the repaint of the rows in sight.
void TimeRefreshAfter(benchmark::State& state,
                      const std::function<void(state::Config&, int)>& change) {
    const int kActivities = static_cast<int>(state.range(0));
    TabsWorld& w = world(kActivities);
    auto* list = w.window->findChild<QAbstractItemView*>();
    if (list == nullptr) {
        state.SkipWithError("no activity list shown");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ++n;
        std::thread([&] { w.store->Update([&](state::Config& cfg) { change(cfg, n); }); }).join();
        state.ResumeTiming();
        QApplication::processEvents();
        list->viewport()->repaint();
    }
    state.counters["activities"] = kActivities;
}

// Each case at 1,000 to 100,000 activities.
void ListSizes(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->MinTime(1.0);
    for (int count : {1000, 5000, 10000, 100000})
        b->Arg(count);
}

// One ride in the middle of the list changes status.
void BM_RefreshAfterOneRideChanges(benchmark::State& state) {
    TimeRefreshAfter(state, [](state::Config& cfg, int n) {
        cfg.SetActivityStatus("ride-500", n % 2 == 0 ? "uploaded" : "failed", "R500", "");
    });
}
BENCHMARK(BM_RefreshAfterOneRideChanges)->Apply(ListSizes);

// A change that alters no ride (the rider's "Start on login", say): nothing to repaint.
void BM_RefreshAfterNoRideChanges(benchmark::State& state) {
    TimeRefreshAfter(state, [](state::Config& cfg, int n) { cfg.StartOnLogin = n % 2 == 0; });
}
BENCHMARK(BM_RefreshAfterNoRideChanges)->Apply(ListSizes);

// A new ride recorded (each run adds a few hundred to the list).
void BM_RefreshAfterARideIsAdded(benchmark::State& state) {
    TimeRefreshAfter(state, [](state::Config& cfg, int n) {
        state::Activity a;
        a.ExternalID = "ride-new-" + std::to_string(n);
        a.FilePath = "/nowhere/" + a.ExternalID + ".fit";
        a.StartTime = state::Instant::FromUnix(1700000000 + (n * 7919) % 100000 * 60 + 30);
        a.Status = "pending";
        cfg.Activities.push_back(a);
    });
}
BENCHMARK(BM_RefreshAfterARideIsAdded)->Apply(ListSizes);

}  // namespace
}  // namespace zorvelin::testing

BENCHMARK_MAIN();
