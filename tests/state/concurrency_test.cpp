// Several threads update and read the store at once, with a change callback that reads it
// too. Runs under the thread sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "state/store.hpp"
#include "temp_dir.hpp"
#include "test_sealer.hpp"

namespace zorvelin::state {
namespace {

TEST(StoreConcurrencyTest, UpdatesAndSnapshotsFromManyThreads) {
    testing::TempDir dir;
    const std::string path = (dir / "zorvelin" / "config.json").string();
    auto sealer = std::make_shared<testing::PrefixSealer>();
    auto store = Store::Load(path, sealer);

    std::atomic<int> callbacks{0};
    std::atomic<std::size_t> largestSeen{0};
    store->SetOnChange([&] {
        ++callbacks;
        const std::size_t n = store->Snapshot().Activities.size();
        std::size_t seen = largestSeen.load();
        while (n > seen && !largestSeen.compare_exchange_weak(seen, n)) {
        }
    });

    constexpr int kWriters = 4;
    constexpr int kUpdatesEach = 30;
    std::atomic<bool> writing{true};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kUpdatesEach; ++i) {
                const std::string id = std::to_string(w) + "-" + std::to_string(i);
                store->Update([&](Config& cfg) {
                    cfg.Activities.push_back(
                        Activity{id, "", Instant::Now(), StatusPending, "", "", {}});
                    cfg.Token = "token-" + id;
                });
            }
        });
    }
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            std::size_t previous = 0;
            while (writing) {
                const Config cfg = store->Snapshot();
                // Snapshots only grow, and each one is internally whole.
                EXPECT_GE(cfg.Activities.size(), previous);
                previous = cfg.Activities.size();
                if (!cfg.Activities.empty()) {
                    EXPECT_EQ(cfg.Token, "token-" + cfg.Activities.back().ExternalID);
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    writing = false;
    for (auto& t : readers)
        t.join();

    const Config final = store->Snapshot();
    ASSERT_EQ(final.Activities.size(), std::size_t{kWriters * kUpdatesEach});
    EXPECT_EQ(callbacks.load(), kWriters * kUpdatesEach);
    EXPECT_EQ(largestSeen.load(), final.Activities.size());
    // Each writer's activities appear in its own order.
    for (int w = 0; w < kWriters; ++w) {
        int next = 0;
        for (const Activity& a : final.Activities) {
            if (a.ExternalID.starts_with(std::to_string(w) + "-")) {
                EXPECT_EQ(a.ExternalID, std::to_string(w) + "-" + std::to_string(next++));
            }
        }
        EXPECT_EQ(next, kUpdatesEach);
    }
    EXPECT_EQ(Store::Load(path, sealer)->Snapshot(), final);
}

}  // namespace
}  // namespace zorvelin::state
