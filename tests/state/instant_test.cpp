/*
 * Pins down how Instant turns seconds, nanoseconds and a UTC offset into RFC 3339 text and back.
 * Fixed values go through FromUnix and FormatRFC3339, and fixed texts through ParseRFC3339, so the
 * two directions are checked apart as well as in a round trip. Comparison, carrying of nanoseconds
 * and the local zone are tested on the same values. The tests share no objects, but the local-zone
 * test changes the process-wide time zone and has to reset it before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "scoped_env.hpp"
#include "state/instant.hpp"

namespace zorvelin::state {
namespace {

TEST(InstantTest, ZeroInstantIsYearOneInUTC) {
    const Instant zero;
    EXPECT_TRUE(zero.IsZero());
    EXPECT_EQ(FormatRFC3339(zero).value, "0001-01-01T00:00:00Z");
    const CivilTime c = ToCivil(zero);
    EXPECT_EQ(c.year, 1);
    EXPECT_EQ(c.month, 1);
    EXPECT_EQ(c.day, 1);
    // The Unix epoch is an ordinary moment: zero means year 1, not 0 seconds.
    EXPECT_FALSE(Instant::FromUnix(0).IsZero());
}

TEST(InstantTest, FormatsRFC3339) {
    struct Case {
        std::int64_t unix;
        std::int32_t nanos, offset;
        const char* text;
    };
    // Seconds are counted in UTC and the offset only shifts the clock shown: 1710054930 is
    // 07:15:30Z, so 3600 gives 08:15:30+01:00. Trailing zeros of the fraction are cut, so
    // 500000000 ns prints as .5 and 0 ns prints no point at all.
    const Case cases[] = {
        {0, 0, 0, "1970-01-01T00:00:00Z"},
        {1710054930, 500000000, 3600, "2024-03-10T08:15:30.5+01:00"},
        {1710054930, 123456789, -(5 * 3600 + 30 * 60), "2024-03-10T01:45:30.123456789-05:30"},
        {1710054930, 1, 0, "2024-03-10T07:15:30.000000001Z"},
        {1710054930, 120000000, 14 * 3600, "2024-03-10T21:15:30.12+14:00"},
        {951782400, 0, 0, "2000-02-29T00:00:00Z"},                       // leap day
        {-62167219200, 0, 0, "0000-01-01T00:00:00Z"},                    // year 0
        {253402300799, 999999999, 0, "9999-12-31T23:59:59.999999999Z"},  // last instant
        {-1, 0, 0, "1969-12-31T23:59:59Z"},
    };
    for (const Case& c : cases) {
        auto text = FormatRFC3339(Instant::FromUnix(c.unix, c.nanos, c.offset));
        EXPECT_TRUE(text.ok()) << c.text;
        EXPECT_EQ(text.value, c.text);
    }
}

TEST(InstantTest, YearsOutsideZeroTo9999FailToFormat) {
    EXPECT_FALSE(FormatRFC3339(Instant::FromUnix(253402300800)).ok());  // 10000-01-01
    EXPECT_FALSE(FormatRFC3339(Instant::FromUnix(-62167219201)).ok());  // -0001-12-31
    // The year counts in the instant's own offset.
    EXPECT_TRUE(FormatRFC3339(Instant::FromUnix(-62167219200 - 1, 0, 3600)).ok());
    // In UTC this is still 9999, but one hour east the clock reads 10000-01-01T00:59:59. The case
    // above is the mirror: year -1 in UTC, 0000-01-01T00:59:59 in its own offset.
    EXPECT_FALSE(FormatRFC3339(Instant::FromUnix(253402300799, 0, 3600)).ok());
}

TEST(InstantTest, ParsesWhatItFormatsKeepingNanosAndOffset) {
    // The last two texts lie outside years 0 to 9999 in UTC, so a parser or formatter that checked
    // the UTC year would refuse them.
    for (const char* text : {"2024-03-10T08:15:30.5+01:00", "2024-03-10T01:45:30.123456789-05:30",
                             "0001-01-01T00:00:00Z", "1999-12-31T23:59:59.000000001Z",
                             "0000-01-01T00:00:00+23:59", "9999-12-31T23:59:59-23:59"}) {
        auto t = ParseRFC3339(text);
        // Stops the test here on failure, since the next line dereferences the result.
        ASSERT_TRUE(t.has_value()) << text;
        EXPECT_EQ(FormatRFC3339(*t).value, text);
    }
    auto t = ParseRFC3339("2024-03-10T08:15:30.5+01:00");
    EXPECT_EQ(t->UnixSeconds(), 1710054930);
    EXPECT_EQ(t->Nanos(), 500000000);
    EXPECT_EQ(t->OffsetSeconds(), 3600);
}

TEST(InstantTest, ParseNormalisesFractions) {
    EXPECT_EQ(FormatRFC3339(*ParseRFC3339("2024-03-10T07:15:30.500Z")).value,
              "2024-03-10T07:15:30.5Z");
    EXPECT_EQ(FormatRFC3339(*ParseRFC3339("2024-03-10T07:15:30.000Z")).value,
              "2024-03-10T07:15:30Z");
    // Digits below a nanosecond are dropped.
    EXPECT_EQ(ParseRFC3339("2024-03-10T07:15:30.1234567891Z")->Nanos(), 123456789);
}

// Each text breaks one rule, such as 29 February in a common year, an offset without its colon, or
// a point with no digits after it. Lower-case t and z are refused too, though RFC 3339 permits
// them.
TEST(InstantTest, RejectsMalformedText) {
    for (const char* text : {"",
                             "2024-03-10",
                             "2024-03-10 07:15:30Z",
                             "2024-03-10T07:15:30",
                             "2024-03-10t07:15:30Z",
                             "2024-03-10T07:15:30z",
                             "2024-13-10T07:15:30Z",
                             "2023-02-29T07:15:30Z",
                             "2024-03-32T07:15:30Z",
                             "2024-03-10T24:00:00Z",
                             "2024-03-10T07:60:00Z",
                             "2024-03-10T07:15:60Z",
                             "2024-03-10T07:15:30+0100",
                             "2024-03-10T07:15:30+24:00",
                             "2024-03-10T07:15:30+01:60",
                             "2024-03-10T07:15:30.Z",
                             "2024-03-10T07:15:30Z ",
                             "+2024-03-10T07:15:30Z",
                             "20x4-03-10T07:15:30Z",
                             "2024-03-10T07:15:30.5+01:00x"}) {
        EXPECT_FALSE(ParseRFC3339(text).has_value()) << text;
    }
}

TEST(InstantTest, ComparesByMomentNotOffset) {
    const Instant utc = *ParseRFC3339("2024-03-10T07:15:30Z");
    const Instant paris = *ParseRFC3339("2024-03-10T08:15:30+01:00");
    EXPECT_EQ(utc, paris);
    // Identical also compares the offset, which == ignores.
    EXPECT_FALSE(utc.Identical(paris));
    EXPECT_LT(utc, *ParseRFC3339("2024-03-10T07:15:30.000000001Z"));
    // In UTC this is 07:15:29.999999999, one nanosecond earlier, although its clock time reads
    // later.
    EXPECT_GT(utc, *ParseRFC3339("2024-03-10T08:15:29.999999999+01:00"));
    EXPECT_TRUE(paris.UTC().Identical(utc));
}

#ifndef _WIN32
TEST(InstantTest, NowAndLocalCarryTheLocalOffset) {
    {
        testing::ScopedEnv tz("TZ", "XYZ-3");  // three hours east of UTC, no summer time
        // Makes the C library take up the changed TZ, which it may otherwise have cached.
        tzset();
        const Instant now = Instant::Now();
        EXPECT_EQ(now.OffsetSeconds(), 3 * 3600);
        EXPECT_FALSE(now.IsZero());
        const Instant local = Instant::FromUnix(1710054930).Local();
        EXPECT_EQ(FormatRFC3339(local).value, "2024-03-10T10:15:30+03:00");
        EXPECT_EQ(local, Instant::FromUnix(1710054930));
    }
    // Runs once tz is out of scope, so later tests in this process don't keep the three-hour zone.
    tzset();
}
#endif

TEST(InstantTest, FromUnixCarriesNanosIntoSeconds) {
    // A negative count borrows a second, keeping Nanos within 0 to 999999999.
    const Instant t = Instant::FromUnix(10, -1);
    EXPECT_EQ(t.UnixSeconds(), 9);
    EXPECT_EQ(t.Nanos(), 999999999);
    EXPECT_EQ(Instant::FromUnix(10, 2000000001).UnixSeconds(), 12);
}

}  // namespace
}  // namespace zorvelin::state
