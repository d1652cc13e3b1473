// Scan of a FITFiles tree of 10,000 files: 100 folders of 100 files, nine in ten of them FIT.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "fit/fit.hpp"
#include "temp_dir.hpp"

namespace {

// Fills a temporary tree with empty files once, then times repeated scans of it and reports how
// many paths the last scan returned.
struct Tree {
    zorvelin::testing::TempDir dir;
    Tree() {
        for (int f = 0; f < 100; ++f) {
            auto folder = dir / ("2025-" + std::to_string(100 + f));
            std::filesystem::create_directories(folder);
            for (int i = 0; i < 100; ++i) {
                // Multiples of 10 (0 to 90) become .tmp, leaving 90 .fit files per folder, 9,000
                // in all.
                std::string name = "ride-" + std::to_string(i) + (i % 10 == 0 ? ".tmp" : ".fit");
                zorvelin::testing::WriteFile(folder / name, "");
            }
        }
    }
};

void BM_Scan10000Files(benchmark::State& state) {
    // Static because the library may call this function several times while choosing an iteration
    // count; the tree is built only on the first call.
    static Tree tree;
    std::size_t found = 0;
    for (auto _ : state) {
        auto paths = zorvelin::fit::Scan(tree.dir.str());
        found = paths.size();
        benchmark::DoNotOptimize(paths);
    }
    state.counters["fit_files"] = static_cast<double>(found);
    // The rate counts the 1,000 .tmp files too, unlike fit_files.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 10000));
}
BENCHMARK(BM_Scan10000Files)->Unit(benchmark::kMillisecond);

}  // namespace
