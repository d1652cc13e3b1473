// Several threads update and read the store at once, with a change callback that reads it
// too; saves stay in order while readers never wait on the disk. Runs under the thread
// sanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.hpp"
#include "state/store.hpp"
#include "temp_dir.hpp"
#include "test_sealer.hpp"
#include "wait.hpp"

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

// Seals as PrefixSealer does, keeping what it sealed, in order: one token per file written.
// While closed, a seal waits until it is opened: a slow disk, or Windows retrying a rename.
class RecordingSealer : public testing::PrefixSealer {
  public:
    Result<std::string> Seal(std::string_view clear) const override {
        std::unique_lock lock(mu_);
        ++waiting_;
        opened_.wait(lock, [&] { return open_; });
        --waiting_;
        sealed_.emplace_back(clear);
        return PrefixSealer::Seal(clear);
    }
    void close() {
        std::lock_guard lock(mu_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(mu_);
        open_ = true;
        opened_.notify_all();
    }
    int waiting() const {
        std::lock_guard lock(mu_);
        return waiting_;
    }
    std::vector<std::string> sealed() const {
        std::lock_guard lock(mu_);
        return sealed_;
    }

  private:
    mutable std::mutex mu_;
    mutable std::condition_variable opened_;
    bool open_ = true;
    mutable int waiting_ = 0;
    mutable std::vector<std::string> sealed_;
};

// The number in "token-N".
int tokenNumber(const std::string& token) {
    return std::stoi(token.substr(6));
}

// Every update's change is on disk when Update returns; files are written in the order of
// the changes (a later save may cover several, an older one never follows a newer one); the
// file ends with the last change.
TEST(StoreConcurrencyTest, SavesAreInOrderAndEachUpdateReturnsWithItsChangeOnDisk) {
    testing::TempDir dir;
    const std::string path = (dir / "zorvelin" / "config.json").string();
    auto sealer = std::make_shared<RecordingSealer>();
    auto store = Store::Load(path, sealer);

    constexpr int kWriters = 4;
    constexpr int kUpdatesEach = 25;
    int counter = 0;  // only touched inside mutations, which run one at a time
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kUpdatesEach; ++i) {
                const std::string id = "ride-" + std::to_string(w) + "-" + std::to_string(i);
                const std::string error = store->Update([&](Config& cfg) {
                    cfg.Activities.push_back(
                        Activity{id, "", Instant::Now(), StatusPending, "", "", {}});
                    cfg.Token = "token-" + std::to_string(++counter);
                });
                EXPECT_EQ(error, "");
                const std::string onDisk = platform::ReadWholeFile(path, kMaxStateFileBytes).data;
                EXPECT_NE(onDisk.find('"' + id + '"'), std::string::npos) << id;
            }
        });
    }
    for (auto& t : threads)
        t.join();

    const std::vector<std::string> sealed = sealer->sealed();
    ASSERT_FALSE(sealed.empty());
    EXPECT_LE(sealed.size(), std::size_t{kWriters * kUpdatesEach});
    for (std::size_t i = 1; i < sealed.size(); ++i)
        EXPECT_LT(tokenNumber(sealed[i - 1]), tokenNumber(sealed[i])) << "write " << i;
    EXPECT_EQ(sealed.back(), "token-" + std::to_string(kWriters * kUpdatesEach));
    EXPECT_EQ(Store::Load(path, sealer)->Snapshot(), store->Snapshot());
}

// While a save is stuck in the seal or the write, readers and the next change go on: a
// snapshot shows both changes at once, and the waiting save writes the newest state after.
TEST(StoreConcurrencyTest, ReadersNeverWaitForASlowSave) {
    testing::TempDir dir;
    const std::string path = (dir / "zorvelin" / "config.json").string();
    auto sealer = std::make_shared<RecordingSealer>();
    auto store = Store::Load(path, sealer);
    store->Update([](Config& cfg) { cfg.Token = "token-0"; });

    sealer->close();
    std::thread first([&] {
        EXPECT_EQ(store->Update([](Config& cfg) {
            cfg.Email = "first@example.com";
            cfg.Token = "token-1";
        }),
                  "");
    });
    ASSERT_TRUE(testing::WaitFor([&] { return sealer->waiting() == 1; }));
    std::thread second([&] {
        EXPECT_EQ(store->Update([](Config& cfg) {
            cfg.TPUserID = "222";
            cfg.Token = "token-2";
        }),
                  "");
    });

    // Snapshots, and changing the callbacks, while the first save is stuck: each returns.
    std::atomic<bool> readerDone{false};
    Config seen;
    std::thread reader([&] {
        while (seen.TPUserID.empty())
            seen = store->Snapshot();
        store->SetOnChange([] {});
        store->SetOnSaveProblem([](const std::string&) {});
        readerDone = true;
    });
    const bool returned = testing::WaitFor([&] { return readerDone.load(); });
    EXPECT_TRUE(returned) << "a snapshot waited for the save";
    EXPECT_EQ(sealer->waiting(), 1);  // the second save waits its turn, after the seal
    sealer->open();
    first.join();
    second.join();
    reader.join();
    ASSERT_TRUE(returned);
    EXPECT_EQ(seen.Email, "first@example.com");

    EXPECT_EQ(sealer->sealed(), (std::vector<std::string>{"token-0", "token-1", "token-2"}));
    const Config onDisk = Store::Load(path, sealer)->Snapshot();
    EXPECT_EQ(onDisk.Email, "first@example.com");
    EXPECT_EQ(onDisk.TPUserID, "222");
    EXPECT_EQ(onDisk.Token, "token-2");
}

// A mutation that takes its time (one that logs behind a busy log, or a large list) holds back
// the next mutation only: readers go on with the configuration published before it.
TEST(StoreConcurrencyTest, ReadersNeverWaitForAMutation) {
    testing::TempDir dir;
    auto store = Store::Load((dir / "zorvelin" / "config.json").string(),
                             std::make_shared<testing::PrefixSealer>());
    store->Update([](Config& cfg) { cfg.Email = "before@example.com"; });

    std::mutex mu;
    std::condition_variable cv;
    bool inside = false, release = false;
    std::thread writer([&] {
        store->Update([&](Config& cfg) {
            cfg.Email = "after@example.com";
            std::unique_lock lock(mu);
            inside = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        });
    });
    {
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return inside; });
    }
    std::atomic<bool> readerDone{false};
    std::string seen, copied;
    std::thread reader([&] {
        seen = store->Current()->Email;
        copied = store->Snapshot().Email;
        readerDone = true;
    });
    const bool returned = testing::WaitFor([&] { return readerDone.load(); });
    {
        std::lock_guard lock(mu);
        release = true;
        cv.notify_all();
    }
    writer.join();
    reader.join();
    EXPECT_TRUE(returned) << "a reader waited for a mutation";
    EXPECT_EQ(seen, "before@example.com");
    EXPECT_EQ(copied, "before@example.com");
    EXPECT_EQ(store->Current()->Email, "after@example.com");
}

}  // namespace
}  // namespace zorvelin::state
