// Building the main tabs and one refresh with 5,000 activities, on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QListView>
#include <QTabWidget>

#include "tabs_world.hpp"

namespace zorvelin::testing {
namespace {

constexpr int kActivities = 5000;

// One shown world with `kActivities` activities in the store and the main tabs up, the
// Activities tab in front so its rows are painted.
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
                cfg.Activities.push_back(a);
            }
        });
        made->start();
        made->tabs()->setCurrentIndex(1);
        QApplication::processEvents();
        return made;
    }();
    return *w;
}

// mainTabs builds all three tabs (user discovery included); the window shows the result
// and paints it once.
void BM_BuildMainTabs(benchmark::State& state) {
    TabsWorld& w = world();
    for (auto _ : state) {
        QTabWidget* tabs = w.app->mainTabs();
        tabs->setCurrentIndex(1);
        w.window->setCentralWidget(tabs);
        w.window->repaint();
        QApplication::processEvents();
    }
    state.counters["activities"] = kActivities;
}
BENCHMARK(BM_BuildMainTabs)->Unit(benchmark::kMillisecond);

// One refresh: snapshot, sort, model reset, and the repaint of the visible rows.
void BM_Refresh(benchmark::State& state) {
    TabsWorld& w = world();
    for (auto _ : state) {
        w.app->refresh();
        if (w.app->activitiesList)
            w.app->activitiesList->viewport()->repaint();
    }
    state.counters["activities"] = kActivities;
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvelin::testing

BENCHMARK_MAIN();
