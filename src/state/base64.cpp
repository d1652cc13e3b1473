/*
 * Converts between bytes and padded Base64 text by packing three bytes, or four letters of six
 * bits, into one 24-bit number. Both directions derive from the same alphabet, the decoder through
 * a reverse table built at compile time. Encoding accepts any bytes, while decoding gives up at
 * the first malformed group and returns no partial result.
 */
#include "state/base64.hpp"

#include <array>
#include <cstdint>

namespace zorvelin::state {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Letters outside the alphabet must map to -1, since 0 is the valid value of 'A'. The second loop
// stops at 64 to leave out the string's closing NUL.
constexpr std::array<std::int8_t, 256> reverseAlphabet() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table)
        v = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
    return table;
}

constexpr auto kReverse = reverseAlphabet();

}  // namespace

std::string Base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts to unsigned char keep bytes from 0x80 up from sign-extending over their
        // neighbours. "Man" packs to 0x4D616E, splits into 19, 22, 5, 46 and gives "TWFu".
        const std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16 |
                                static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += kAlphabet[v >> 6 & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes may remain. They fill the number from the top with zeros below: "M" becomes
    // 0x4D0000, giving 19, 16 and then "==".
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kAlphabet[v >> 18 & 63];
        out += kAlphabet[v >> 12 & 63];
        out += rest == 2 ? kAlphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view text) {
    // Line breaks are allowed anywhere and ignored.
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c != '\r' && c != '\n')
            compact += c;
    }
    // Empty text passes this check and decodes to an empty string, which differs from the failure
    // result.
    if (compact.size() % 4 != 0)
        return std::nullopt;

    std::string out;
    out.reserve(compact.size() / 4 * 3);
    for (std::size_t i = 0; i < compact.size(); i += 4) {
        const bool last = i + 4 == compact.size();
        int padding = 0;
        std::uint32_t v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const char c = compact[i + j];
            // "=" is padding only in the last two places of the final group. Anywhere else it
            // reaches the table, which holds -1 for it, and decoding fails. The shift keeps the
            // earlier letters at their proper height.
            if (c == '=' && last && j >= 2) {
                ++padding;
                v <<= 6;
                continue;
            }
            const std::int8_t d = kReverse[static_cast<unsigned char>(c)];
            if (d < 0 || padding > 0)
                return std::nullopt;  // bad letter, or data after "="
            v = v << 6 | static_cast<std::uint32_t>(d);
        }
        out += static_cast<char>(v >> 16 & 0xFF);
        // Each "=" stands for one byte fewer: "TQ==" has padding 2 and yields just "M".
        if (padding < 2)
            out += static_cast<char>(v >> 8 & 0xFF);
        if (padding < 1)
            out += static_cast<char>(v & 0xFF);
    }
    return out;
}

}  // namespace zorvelin::state
