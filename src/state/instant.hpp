#pragma once
// A wall-clock instant with nanosecond precision and the UTC offset it was recorded in.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zorvelin::state {

class Instant {
  public:
    // The zero instant, 0001-01-01T00:00:00Z: "not set".
    Instant() = default;

    // `unixSeconds` and `nanos` (0..999999999) give the absolute moment; `offsetSeconds` is
    // the zone's offset east of UTC, used only for display and for the RFC 3339 text.
    static Instant FromUnix(std::int64_t unixSeconds, std::int32_t nanos = 0,
                            std::int32_t offsetSeconds = 0);
    // The current time in the local zone, carrying the local offset.
    static Instant Now();

    bool IsZero() const;
    std::int64_t UnixSeconds() const { return unixSeconds_; }
    std::int32_t Nanos() const { return nanos_; }
    std::int32_t OffsetSeconds() const { return offsetSeconds_; }

    // The same moment seen in UTC, or in the computer's local zone.
    Instant UTC() const;
    Instant Local() const;

    // Comparison is by the absolute moment; the offset does not take part.
    friend bool operator==(const Instant& a, const Instant& b) {
        return a.unixSeconds_ == b.unixSeconds_ && a.nanos_ == b.nanos_;
    }
    friend std::strong_ordering operator<=>(const Instant& a, const Instant& b) {
        if (auto c = a.unixSeconds_ <=> b.unixSeconds_; c != 0)
            return c;
        return a.nanos_ <=> b.nanos_;
    }
    // Moment and offset both equal.
    bool Identical(const Instant& other) const {
        return *this == other && offsetSeconds_ == other.offsetSeconds_;
    }

  private:
    static constexpr std::int64_t kZeroUnixSeconds = -62135596800;  // 0001-01-01T00:00:00Z
    std::int64_t unixSeconds_ = kZeroUnixSeconds;
    std::int32_t nanos_ = 0;
    std::int32_t offsetSeconds_ = 0;
};

// Calendar fields of an instant in its own offset.
struct CivilTime {
    std::int64_t year;
    int month, day, hour, minute, second;
    std::int32_t nanos;
};
CivilTime ToCivil(const Instant& t);

// RFC 3339 text: fraction trimmed of trailing zeros, Z for a zero offset, else +hh:mm.
// Fails for years outside 0..9999.
Result<std::string> FormatRFC3339(const Instant& t);
// Parses RFC 3339 text with an optional fraction of up to nine digits.
std::optional<Instant> ParseRFC3339(std::string_view text);

}  // namespace zorvelin::state
