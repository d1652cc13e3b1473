#pragma once
// The state file's text form.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.hpp"
#include "platform/seal.hpp"
#include "state/config.hpp"

namespace zorvelin::state {

// The whole state file, byte for byte: two-space layout, keys in field order, the token
// sealed with `sealer` and written as Base64, no final newline. While the configuration has
// no token, `keptToken` (a sealed token as read from the file) is written in its place.
Result<std::string> EncodeConfig(const Config& cfg, const platform::Sealer& sealer,
                                 std::string_view keptToken = {});

// Where each activity's object stands in an encoded file, so that a later encoding can copy
// the unchanged ones instead of writing them again.
struct ActivitySpans {
    // A state file is read back only up to 64 MiB, so 32 bits hold any place in one.
    struct Span {
        std::uint32_t offset = 0;
        std::uint32_t size = 0;
    };
    std::vector<Span> spans;  // by position in the list
};

// A state file made of bytes encoded now and ranges copied from an earlier file.
struct EncodedParts {
    struct Part {
        bool copied = false;  // a range of the earlier file; else of `fresh`
        std::size_t offset = 0;
        std::size_t size = 0;
    };
    std::string fresh;
    std::vector<Part> parts;  // in file order
    std::size_t size = 0;     // of the whole file
};

// EncodeConfig, byte for byte the same once assembled, with the activities at the positions
// `unchanged` says hold the same activity as the earlier file (an earlier result of this
// function, whose activities stand at `beforeSpans`) as ranges of that file. Consecutive
// activities copied from consecutive places make one range. `spans` is set to where each
// activity stands in the result.
Result<EncodedParts> EncodeConfigAfter(const Config& cfg, const platform::Sealer& sealer,
                                       std::string_view keptToken, const ActivitySpans& beforeSpans,
                                       const std::vector<bool>& unchanged, ActivitySpans& spans);

// Why the token in a file gave no token.
struct TokenTrouble {
    // The stored text of a sealed token that does not open on this computer: kept, so a
    // keyring that was only locked can open it at a later start.
    std::string unopened;
    // The token held control characters (it could not be sent): dropped.
    bool unusable = false;
};

// Any JSON object decodes: exact key match first, then case-insensitive; unknown keys are
// ignored; a null or missing key or a value of the wrong kind leaves the empty value.
// Input that is not a JSON object gives the empty configuration. Never fails. A token that
// cannot be used is left empty and `trouble`, when given, says why.
Config DecodeConfig(std::string_view bytes, const platform::Sealer& sealer,
                    TokenTrouble* trouble = nullptr);

// Whether `bytes` hold something a configuration could have been read from: a JSON object,
// null, or nothing but white space. Anything else decodes as the empty configuration, and its
// content would be lost at the next save.
bool IsReadableConfig(std::string_view bytes);

// Beyond these, a file is no state file the program wrote, and reading it could take
// gigabytes: more activities than any rider has (an empty one, "{}", takes 3 bytes of the
// file and hundreds of memory), or containers nested deeper than the format's own three (the
// file's object, its activity list, an activity).
inline constexpr std::size_t kMaxActivities = 1'000'000;
inline constexpr std::size_t kMaxNesting = 3;

// Why no configuration is read from `bytes`, or empty text when one is: "it does not hold a
// state file", "it holds more than 1000000 activities", "it is nested deeper than a state
// file". Checked without decoding an activity.
std::string ConfigFault(std::string_view bytes);

// DecodeConfig of `bytes` in which ConfigFault found no fault, without checking them again.
Config DecodeFaultlessConfig(std::string_view bytes, const platform::Sealer& sealer,
                             TokenTrouble* trouble = nullptr);

}  // namespace zorvelin::state
