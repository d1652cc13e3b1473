// The ride summaries kept beside the state file: read once per file version, kept across a
// restart and after the file went away, rebuilt when the cache cannot be read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fit/summary_cache.hpp"
#include "fit_writer.hpp"
#include "temp_dir.hpp"

namespace zorvelin::fit {
namespace {

namespace fs = std::filesystem;

std::string Ride(int seconds, std::uint32_t seed = 1) {
    testing::RideOptions o;
    o.seconds = seconds;
    o.seed = seed;
    return testing::SynthesizeRide(o);
}

class Cache : public ::testing::Test {
  protected:
    testing::TempDir dir;
    std::string cachePath = (dir / "ride-summaries.json").string();
    std::string ride = (dir / "ride.fit").string();

    static std::uint64_t elapsed(const std::shared_ptr<const CachedSummary>& c) {
        return c && c->summary ? c->summary->elapsedMs.value_or(0) : 0;
    }
};

TEST_F(Cache, ASummaryIsKeptAcrossARestartAndReadAgainOnlyWhenItsFileChanged) {
    testing::WriteFile(ride, Ride(600));
    {
        SummaryCache cache(cachePath);
        EXPECT_EQ(elapsed(cache.refresh("ride", ride)), 600000u);
        EXPECT_EQ(cache.save(), "");
    }
    // Other bytes of the same size under the same modification time: the cached summary
    // stands, so the file was not read again.
    const auto stamp = fs::last_write_time(ride);
    std::string other = Ride(600, 2);
    ASSERT_EQ(other.size(), fs::file_size(ride));
    testing::WriteFile(ride, other);
    fs::last_write_time(ride, stamp);
    SummaryCache again(cachePath);
    const auto kept = again.refresh("ride", ride);
    ASSERT_TRUE(kept && kept->summary);
    EXPECT_EQ(again.readProblem(), "");

    // A changed file is read again.
    testing::WriteFile(ride, Ride(900));
    EXPECT_EQ(elapsed(again.refresh("ride", ride)), 900000u);
}

TEST_F(Cache, AVanishedFileKeepsItsSummaryAndAFileWithNoRideSaysWhy) {
    testing::WriteFile(ride, Ride(600));
    testing::WriteFile(dir / "bad.fit", "not a ride");
    SummaryCache cache(cachePath);
    ASSERT_EQ(elapsed(cache.refresh("ride", ride)), 600000u);
    const auto bad = cache.refresh("bad", (dir / "bad.fit").string());
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->summary);
    EXPECT_EQ(bad->error, "fit: file too small");
    EXPECT_EQ(cache.save(), "");

    fs::remove(ride);
    SummaryCache later(cachePath);
    const auto gone = later.refresh("ride", ride);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(gone->fileGone);
    EXPECT_EQ(elapsed(gone), 600000u);
    EXPECT_FALSE(later.refresh("never", (dir / "never.fit").string()));
}

TEST_F(Cache, ACacheThatCannotBeReadIsSetAsideAndRebuilt) {
    testing::WriteFile(cachePath, "{\"rides\": [trunc");
    testing::WriteFile(ride, Ride(300));
    SummaryCache cache(cachePath);
    EXPECT_EQ(elapsed(cache.refresh("ride", ride)), 300000u);
    EXPECT_NE(cache.readProblem(), "");
    EXPECT_EQ(testing::ReadFile(cachePath + ".unreadable"), "{\"rides\": [trunc");
    EXPECT_EQ(cache.save(), "");
    SummaryCache rebuilt(cachePath);
    EXPECT_EQ(elapsed(rebuilt.refresh("ride", ride)), 300000u);
    EXPECT_EQ(rebuilt.readProblem(), "");
}

}  // namespace
}  // namespace zorvelin::fit
