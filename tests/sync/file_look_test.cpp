// The engine's look at a ride's file never waits, even on a file that turns into a named pipe
// between a look at its kind and its open.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fit_writer.hpp"
#include "kind_swapper.hpp"
#include "sync/file_look.hpp"
#include "temp_dir.hpp"

namespace zorvelin::sync {
namespace {

TEST(FileLook, AFileThatKeepsChangingKindIsNeverWaitedOn) {
    ::zorvelin::testing::TempDir dir;
    const std::string ride = ::zorvelin::testing::SynthesizeRide({});
    const auto path = dir / "ride.fit";
    ::zorvelin::testing::KindSwapper swapper(path, ride);

    std::uint64_t seenRegular = 0, seenOther = 0, mixed = 0;
    const bool ended = ::zorvelin::testing::LooksNeverWait(
        swapper,
        [&] {
            if (auto look = LookAtFile(path.string())) {
                // Everything in one look comes from the regular file.
                if (look->size != ride.size() || look->header != HeaderVerdict::Complete)
                    ++mixed;
                ++seenRegular;
            } else {
                ++seenOther;
            }
        },
        5000);
    ASSERT_TRUE(ended) << "a look waited on the named pipe";
    EXPECT_EQ(mixed, 0u);
    // Both kinds were met, so the looks did race the swaps.
    EXPECT_GT(seenRegular, 0u);
    EXPECT_GT(seenOther, 0u);
}

}  // namespace
}  // namespace zorvelin::sync
