// Building the main tabs and one refresh with 5,000 activities, on the offscreen platform.
#include <benchmark/benchmark.h>

#include <QListView>
#include <QTabWidget>

#include "tabs_world.hpp"
#include "ui/main_view.hpp"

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

// The main view builds all three tabs (user discovery included); the window shows the result
// and paints it once.
void BM_BuildMainTabs(benchmark::State& state) {
    TabsWorld& w = world();
    for (auto _ : state) {
        QTabWidget* tabs = new ui::MainView(*w.app);
        tabs->setCurrentIndex(1);
        w.window->setCentralWidget(tabs);
        w.window->repaint();
        QApplication::processEvents();
    }
    state.counters["activities"] = kActivities;
}
BENCHMARK(BM_BuildMainTabs)->Unit(benchmark::kMillisecond);

// One refresh after a store change that changes no ride: snapshot, sort, comparison, and the
// repaint of the visible rows.
void BM_Refresh(benchmark::State& state) {
    TabsWorld& w = world();
    for (auto _ : state) {
        state.PauseTiming();
        w.store->Update([](state::Config&) {});
        state.ResumeTiming();
        QApplication::processEvents();
        if (auto* list = w.find<QListView>("activities"))
            list->viewport()->repaint();
    }
    state.counters["activities"] = kActivities;
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

// The Log tab in front with the log full (500 lines): one new line arrives, the queued view
// update runs and the tab is painted. This is what every logged line costs while the rider
// looks at the log.
void BM_LogRedraw500(benchmark::State& state) {
    TabsWorld& w = world();
    QTabWidget* tabs = w.tabs();
    tabs->setCurrentIndex(2);
    for (int i = 0; i < 500; ++i)
        w.app->log().logf("Uploaded ride-%d as R%d after checking the file and its start time", i,
                          i);
    QApplication::processEvents();
    int n = 0;
    for (auto _ : state) {
        w.app->log().logf("Uploaded ride-%d as R%d after checking the file and its start time", n,
                          n);
        ++n;
        QApplication::processEvents();
        tabs->currentWidget()->repaint();
    }
    tabs->setCurrentIndex(1);
    QApplication::processEvents();
    state.counters["lines"] = 500;
}
BENCHMARK(BM_LogRedraw500)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvelin::testing

BENCHMARK_MAIN();
