#pragma once
// The FIT start-time reader's parts: what it keeps of each definition and the values it
// collects.
#include <array>
#include <cstdint>
#include <optional>

namespace zorvelin::fit {

// Seconds from the Unix epoch to the FIT epoch 1989-12-31T00:00:00Z.
inline constexpr std::int64_t kFitEpochUnix = 631065600;

// What a data message of one local definition holds for the start time, worked out once
// when the definition is read, so a data message costs a length skip and a load or two.
struct messagePlan {
    enum class kind : std::uint8_t { other, record, sessionOrLap };
    // The whole message: header byte, regular fields, developer fields. 0: no definition.
    std::uint32_t length = 0;
    // Where the values read lie, from the message's header byte: the last timestamp field
    // and the last start-time field 4 bytes or longer (a later one of the same number
    // overrides an earlier one). -1: the definition has none.
    std::int32_t timestampAt = -1;
    std::int32_t startTimeAt = -1;
    kind role = kind::other;
    bool big = false;
};

// The smallest of the values added; nothing when none was.
class earliest {
  public:
    void add(std::uint32_t value) { value_ = value < value_ ? value : value_; }
    std::optional<std::uint32_t> get() const;

  private:
    static constexpr std::uint64_t kNone = ~std::uint64_t{0};
    std::uint64_t value_ = kNone;
};

// The state of one reading.
struct parser {
    std::array<messagePlan, 16> plans;
    earliest records, starts, timestamps;

    // Adds the values of the data message at `message` (its header byte first), which
    // holds at least `plan.length` bytes.
    void take(const messagePlan& plan, const unsigned char* message);
    // The earliest record timestamp, else session/lap start, else any timestamp.
    std::optional<std::uint32_t> startTime() const;
};

}  // namespace zorvelin::fit
