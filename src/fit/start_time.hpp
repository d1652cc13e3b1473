#pragma once
// The FIT start-time reader's parts: the definitions it keeps and the values it collects.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zorvelin::fit {

// Seconds from the Unix epoch to the FIT epoch 1989-12-31T00:00:00Z.
inline constexpr std::int64_t kFitEpochUnix = 631065600;

struct fieldDef {
    std::uint8_t num = 0;
    std::uint8_t size = 0;
    std::uint8_t base = 0;  // kept, never consulted
};

struct msgDef {
    std::uint16_t global = 0;
    bool big = false;
    std::vector<fieldDef> fields;
    std::size_t devSize = 0;    // total size of the declared developer fields
    std::size_t fieldSize = 0;  // total size of the regular fields
    // Where the values read lie in a data message's field bytes, found once from the fields:
    // the last timestamp field and the last start-time field 4 bytes or longer (a later one
    // of the same number overrides an earlier one).
    std::optional<std::size_t> timestampAt, startTimeAt;
};

// The state of one reading. Each list only ever serves its smallest value, so it is kept
// as that smallest value (empty when nothing was added).
class parser {
  public:
    std::array<std::optional<msgDef>, 16> defs;

    // Adds the timestamp values of one data message; `fields` holds exactly the bytes of
    // its regular fields.
    void consume(const msgDef& def, std::string_view fields);
    // Finds where in its data messages `def` holds the values consume reads.
    static void locate(msgDef& def);
    // The earliest value of the first non-empty list among records, session/lap starts and
    // any timestamps; nothing when all are empty.
    std::optional<std::uint32_t> startTime() const;

  private:
    static void add(std::optional<std::uint32_t>& list, std::uint32_t value);
    std::optional<std::uint32_t> records_;
    std::optional<std::uint32_t> starts_;
    std::optional<std::uint32_t> timestamps_;
};

}  // namespace zorvelin::fit
