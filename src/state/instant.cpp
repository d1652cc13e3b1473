/*
 * Converts between absolute moments, calendar fields and RFC 3339 text. An instant holds seconds
 * since 1970, nanoseconds and an offset; formatting adds the offset and splits the sum into day
 * and time of day, and parsing checks the fields, builds the same sum and subtracts the offset.
 * Both directions go through a pair of day-number functions that are inverses of each other.
 * Division rounds down throughout the splitting, so moments before 1970 work like later ones.
 */
#include "state/instant.hpp"

#include <chrono>
#include <ctime>

namespace zorvelin::state {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int32_t kNanosPerSecond = 1000000000;

// C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -1 second
// over 86400 gives day -1, not day 0, which leaves second 86399 of that day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
    // Years are counted from March, which puts the leap day last; January and February therefore
    // belong to the year before.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01 the shifted year is 1969, giving era 4, year 369 of the era, day 306 of the
    // year and day 135080 of the era; 4 * 146097 + 135080 - 719468 is 0.
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, int& m, int& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The corrections take out leap days before dividing by 365, so the last day of a leap year
    // does not spill into the next year.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February get back the year that counting from March took away.
    y = yoe + era * 400 + (m <= 2);
}

bool isLeap(std::int64_t y) {
    return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
}

int daysIn(int month, std::int64_t year) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && isLeap(year))
        return 29;
    // `month` must be 1 to 12, as it indexes the table unchecked.
    return kDays[month - 1];
}

// The local zone's offset from UTC at `unixSeconds`; zero when the C library cannot tell.
std::int32_t localOffsetAt(std::int64_t unixSeconds) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
#ifdef _WIN32
    if (localtime_s(&local, &t) != 0)
        return 0;
    // Reading the local fields as if they were UTC makes the difference from `t` the zone's
    // offset.
    const std::time_t asUTC = _mkgmtime(&local);
    if (asUTC == static_cast<std::time_t>(-1))
        return 0;
    return static_cast<std::int32_t>(asUTC - t);
#else
    if (localtime_r(&t, &local) == nullptr)
        return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
#endif
}

// Parses s[pos, pos+n) as decimal digits within [lo, hi].
bool parseField(std::string_view s, std::size_t pos, std::size_t n, int lo, int hi, int& out) {
    // The caller makes sure that the range lies inside `s`. On failure `out` keeps its value.
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        v = v * 10 + (s[i] - '0');
    }
    if (v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// `v` in decimal, zero-padded to `width`. Written in place: a state file holds two instants
// per activity, and a save formats them all.
void appendDigits(std::string& out, std::int64_t v, int width) {
    if (v < 0) {
        out += '-';
        v = -v;
    }
    char digits[24];
    int first = 24;
    // Digits are filled from the end backwards, and the loop runs at least once so that zero still
    // gives a digit.
    do {
        digits[--first] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && first > 0);
    while (24 - first < width && first > 0)
        digits[--first] = '0';
    out.append(digits + first, static_cast<std::size_t>(24 - first));
}

}  // namespace

Instant Instant::FromUnix(std::int64_t unixSeconds, std::int32_t nanos,
                          std::int32_t offsetSeconds) {
    Instant t;
    // Nanoseconds outside one second carry into the seconds: 10 seconds and -1 nanosecond become 9
    // seconds and 999999999. `Identical` and `==` compare the parts one by one, so each moment
    // needs a single form.
    t.unixSeconds_ = unixSeconds + floorDiv(nanos, kNanosPerSecond);
    t.nanos_ =
        static_cast<std::int32_t>(nanos - floorDiv(nanos, kNanosPerSecond) * kNanosPerSecond);
    t.offsetSeconds_ = offsetSeconds;
    return t;
}

Instant Instant::Now() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
    const std::int64_t secs = floorDiv(ns, kNanosPerSecond);
    const auto nanos = static_cast<std::int32_t>(ns - secs * kNanosPerSecond);
    return FromUnix(secs, nanos, localOffsetAt(secs));
}

bool Instant::IsZero() const {
    return unixSeconds_ == kZeroUnixSeconds && nanos_ == 0;
}

Instant Instant::UTC() const {
    return FromUnix(unixSeconds_, nanos_, 0);
}

Instant Instant::Local() const {
    // The offset is looked up for this instant's own moment rather than for now, so daylight
    // saving time follows its date.
    return FromUnix(unixSeconds_, nanos_, localOffsetAt(unixSeconds_));
}

CivilTime ToCivil(const Instant& t) {
    // Once shifted by the offset, the seconds split as if they were UTC and yield the fields of
    // the instant's own zone.
    const std::int64_t s = t.UnixSeconds() + t.OffsetSeconds();
    const std::int64_t days = floorDiv(s, kSecondsPerDay);
    const std::int64_t secOfDay = s - days * kSecondsPerDay;
    CivilTime c{};
    civilFromDays(days, c.year, c.month, c.day);
    c.hour = static_cast<int>(secOfDay / 3600);
    c.minute = static_cast<int>(secOfDay / 60 % 60);
    c.second = static_cast<int>(secOfDay % 60);
    c.nanos = t.Nanos();
    return c;
}

Result<std::string> FormatRFC3339(const Instant& t) {
    const CivilTime c = ToCivil(t);
    // The year is checked after the offset is applied, so a moment late in 9999 UTC can fail with
    // a positive offset.
    if (c.year < 0 || c.year > 9999) {
        return Result<std::string>::failure("time: year outside of range [0,9999]");
    }
    const std::int32_t offset = t.OffsetSeconds();
    if (offset <= -24 * 3600 || offset >= 24 * 3600) {
        return Result<std::string>::failure("time: timezone hour outside of range [0,23]");
    }
    std::string out;
    // The longest text has 35 characters: 19 for date and time, 10 for the fraction and 6 for the
    // offset.
    out.reserve(35);
    appendDigits(out, c.year, 4);
    out += '-';
    appendDigits(out, c.month, 2);
    out += '-';
    appendDigits(out, c.day, 2);
    out += 'T';
    appendDigits(out, c.hour, 2);
    out += ':';
    appendDigits(out, c.minute, 2);
    out += ':';
    appendDigits(out, c.second, 2);
    if (c.nanos != 0) {
        std::string frac;
        // Padding to nine digits keeps the leading zeros that give the fraction its value: 5000000
        // becomes 005000000, then 005. The value is not zero, so the trimming loop stops at a
        // digit.
        appendDigits(frac, c.nanos, 9);
        while (frac.back() == '0')
            frac.pop_back();
        out += '.';
        out += frac;
    }
    if (offset == 0) {
        out += 'Z';
    } else {
        // Seconds of an offset are not expressible and are dropped, as are the minutes' sign.
        std::int32_t minutes = offset / 60;
        out += minutes < 0 ? '-' : '+';
        if (minutes < 0)
            minutes = -minutes;
        appendDigits(out, minutes / 60, 2);
        out += ':';
        appendDigits(out, minutes % 60, 2);
    }
    return Result<std::string>::success(std::move(out));
}

std::optional<Instant> ParseRFC3339(std::string_view s) {
    // 2006-01-02T15:04:05[.fraction](Z|+07:00)
    if (s.size() < 20)
        return std::nullopt;
    // The shortest valid text, ending in Z, has 20 characters; the length check before this makes
    // the fixed positions readable.
    if (s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') {
        return std::nullopt;
    }
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!parseField(s, 0, 4, 0, 9999, year) || !parseField(s, 5, 2, 1, 12, month) ||
        !parseField(s, 11, 2, 0, 23, hour) || !parseField(s, 14, 2, 0, 59, minute) ||
        !parseField(s, 17, 2, 0, 59, second)) {
        return std::nullopt;
    }
    // The day comes last because its upper limit depends on the month and year already parsed: 29
    // February passes in 2024 and fails in 2023.
    if (!parseField(s, 8, 2, 1, daysIn(month, year), day))
        return std::nullopt;
    std::size_t pos = 19;

    // Fraction: digits beyond the ninth are below a nanosecond and are dropped.
    std::int32_t nanos = 0;
    // A point without a digit after it is not consumed, so the zone check below rejects it.
    if (pos + 1 < s.size() && s[pos] == '.' && s[pos + 1] >= '0' && s[pos + 1] <= '9') {
        ++pos;
        int digits = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            if (digits < 9) {
                nanos = nanos * 10 + (s[pos] - '0');
                ++digits;
            }
            ++pos;
        }
        // Short fractions are scaled up to nanoseconds: .5 reads as 5 and becomes 500000000.
        for (; digits < 9; ++digits)
            nanos *= 10;
    }

    std::string_view zone = s.substr(pos);
    std::int32_t offset = 0;
    // The zone has to be the whole remainder, so text trailing after it makes the parse fail.
    if (zone != "Z") {
        int zh = 0, zm = 0;
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !parseField(zone, 1, 2, 0, 23, zh) || !parseField(zone, 4, 2, 0, 59, zm)) {
            return std::nullopt;
        }
        offset = (zh * 60 + zm) * 60;
        if (zone[0] == '-')
            offset = -offset;
    }

    // The fields are local time, so the offset is subtracted to reach UTC: 15:04:05+07:00 is
    // 08:04:05Z.
    const std::int64_t local = daysFromCivil(year, month, day) * kSecondsPerDay +
                               std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second;
    return Instant::FromUnix(local - offset, nanos, offset);
}

}  // namespace zorvelin::state
