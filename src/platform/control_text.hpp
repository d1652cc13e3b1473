#pragma once
// Text that goes into a request header or a file name must not carry control characters: a
// carriage return or line feed in a bearer token would start a header of its own. Text from
// outside that is printed must show them escaped instead.
#include <string_view>

namespace zorvelin::platform {

// True for an ASCII control character: below 0x20, or DEL.
inline bool IsControlCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

// True when `text` holds an ASCII control character.
inline bool HasControlCharacter(std::string_view text) {
    for (char c : text) {
        if (IsControlCharacter(c))
            return true;
    }
    return false;
}

}  // namespace zorvelin::platform
