// What the interface thread spends after one ride of 5,000 changes in the store: the list
// brought up to date and the visible rows painted. The store's own write is not timed.
#include <benchmark/benchmark.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QTabWidget>

#include "tabs_world.hpp"
#include "ui/tray.hpp"

namespace zorvelin::testing {
namespace {

constexpr int kActivities = 5000;

TabsWorld& world() {
    static TabsWorld* w = [] {
        auto* made = new TabsWorld;
        AddUser(made->home / "TPVirtual", "222", "Jane");
        made->signIn();
        made->store->Update([](state::Config& cfg) {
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
    return *w;
}

// One ride in the middle of the list changes status; the timed part is what the interface
// thread then does: the queued refresh (the tray's tooltip included) and the repaint of the
// rows in sight.
void BM_RefreshAfterOneRideChanges(benchmark::State& state) {
    TabsWorld& w = world();
    auto* list = w.window->findChild<QAbstractItemView*>();
    if (list == nullptr) {
        state.SkipWithError("no activity list shown");
        return;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string status = ++n % 2 == 0 ? "uploaded" : "failed";
        w.store->Update(
            [&](state::Config& cfg) { cfg.SetActivityStatus("ride-2500", status, "R2500", ""); });
        state.ResumeTiming();
        QApplication::processEvents();
        list->viewport()->repaint();
    }
    state.counters["activities"] = kActivities;
}
BENCHMARK(BM_RefreshAfterOneRideChanges)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
}  // namespace zorvelin::testing

BENCHMARK_MAIN();
