// When a refused replacement of the state file is tried again, and for how long.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "platform/replace_retry.hpp"

namespace zorvelin::platform {
namespace {

using std::chrono::milliseconds;

TEST(ReplaceRetry, OnlyAFileInUseIsWaitedFor) {
    struct Case {
        std::uint32_t code;
        bool retried;
        const char* what;
    };
    const Case cases[] = {
        {kErrorAccessDenied, true, "access denied: held without delete sharing"},
        {kErrorSharingViolation, true, "sharing violation"},
        {kErrorLockViolation, true, "a locked range"},
        {2, false, "file not found: the temporary file is gone"},
        {3, false, "path not found"},
        {112, false, "disk full"},
        {0, false, "no error code"},
    };
    // The try number stays at 1, so the code alone decides here; an empty optional means no
    // further try, as for a full disk (112).
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceRetryDelay(c.code, 1).has_value(), c.retried) << c.what;
}

TEST(ReplaceRetry, WaitsGrowAndEndAfterAboutASecond) {
    milliseconds total{0};
    milliseconds previous{0};
    int tries = 1;
    // Tries count from 1. The loop ends at the first number that gets no wait and leaves it in
    // tries, so the last check below asks about that same number with another code.
    while (auto wait = ReplaceRetryDelay(kErrorSharingViolation, tries)) {
        EXPECT_GT(wait->count(), 0) << "try " << tries;
        EXPECT_GE(*wait, previous) << "try " << tries;
        previous = *wait;
        total += *wait;
        ++tries;
        // Stops the test if waits go on being granted; the loop has no other bound.
        ASSERT_LT(tries, 100) << "never gives up";
    }
    EXPECT_GE(total, milliseconds(900));
    EXPECT_LE(total, milliseconds(1500));
    // The first wait is short: most holders let go within milliseconds.
    EXPECT_LE(*ReplaceRetryDelay(kErrorAccessDenied, 1), milliseconds(20));
    // No try comes before number 1, so 0 gets no wait even for a code that is retried.
    EXPECT_FALSE(ReplaceRetryDelay(kErrorAccessDenied, 0).has_value());
    EXPECT_FALSE(ReplaceRetryDelay(kErrorAccessDenied, tries).has_value());
}

}  // namespace
}  // namespace zorvelin::platform
