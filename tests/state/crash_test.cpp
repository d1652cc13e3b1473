// A process saving the store in a loop is killed at random moments; after every kill the
// state file must load as one whole configuration that was saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "state/codec.hpp"
#include "state/json_reader.hpp"
#include "state/store.hpp"
#include "temp_dir.hpp"

namespace zorvelin::state {
namespace {

namespace fs = std::filesystem;

// The configuration after `n` updates of the loop below: every saved file is one of these.
Config afterUpdates(std::size_t n) {
    Config cfg;
    for (std::size_t i = 0; i < n; ++i) {
        cfg.Activities.push_back(Activity{
            "ride-" + std::to_string(i), "/rides/ride-" + std::to_string(i) + ".fit",
            Instant::FromUnix(1700000000 + static_cast<std::int64_t>(i),
                              static_cast<std::int32_t>(i * 1001),
                              static_cast<std::int32_t>(i % 3) * 3600),
            i % 2 ? StatusUploaded : StatusPending, i % 2 ? std::to_string(i) : "", "", Instant()});
    }
    cfg.Email = "rider-" + std::to_string(n) + "@example.com";
    cfg.Token = "token-" + std::to_string(n);
    return cfg;
}

// The child: continue from whatever the file holds, one update at a time, telling the
// parent after each one, until killed.
[[noreturn]] void updateForever(const std::string& path,
                                std::shared_ptr<const platform::Sealer> sealer, int toParent) {
    auto store = Store::Load(path, sealer);
    for (;;) {
        store->Update([](Config& cfg) {
            const std::size_t n = cfg.Activities.size() + 1;
            cfg = afterUpdates(n);
        });
        const char saved = 's';
        if (::write(toParent, &saved, 1) != 1)
            ::_exit(1);
    }
}

TEST(StoreCrashTest, KilledAtAnyMomentLeavesAWholeSavedConfiguration) {
    testing::TempDir dir;
    const std::string path = (dir / "zorvelin" / "config.json").string();
    auto sealer = platform::KeyFileSealer((dir / "token.key").string());
    ASSERT_TRUE(sealer->Seal("make the key before forking").ok());

    std::mt19937 random(12345);
    std::size_t lastCount = 0;
    constexpr int kKills = 40;
    for (int round = 0; round < kKills; ++round) {
        int pipeFds[2];
        ASSERT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            updateForever(path, sealer, pipeFds[1]);
        }
        ::close(pipeFds[1]);
        // Wait until the child has saved at least once, then let it run a random while
        // (from nothing to a few saves) and kill it.
        char saved;
        ASSERT_EQ(::read(pipeFds[0], &saved, 1), 1);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(pipeFds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself";

        const std::string bytes = testing::ReadFile(path);
        ASSERT_TRUE(IsValidJSON(bytes)) << "round " << round << ": a partial file";
        const Config cfg = DecodeConfig(bytes, *sealer);
        const std::size_t n = cfg.Activities.size();
        ASSERT_GE(n, lastCount + 1) << "round " << round << ": a save was lost";
        ASSERT_EQ(cfg, afterUpdates(n)) << "round " << round;
        lastCount = n;
    }
    for (const auto& entry : fs::directory_iterator(dir / "zorvelin")) {
        const auto name = entry.path().filename().string();
        EXPECT_TRUE(name == "config.json" || name == "config.json.tmp") << name;
    }
}

}  // namespace
}  // namespace zorvelin::state
