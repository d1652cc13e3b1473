#pragma once
// Text that goes into a request header or a file name must not carry control characters: a
// carriage return or line feed in a bearer token would start a header of its own.
#include <string_view>

namespace zorvelin::platform {

// True when `text` holds an ASCII control character (below 0x20, or DEL).
inline bool HasControlCharacter(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

}  // namespace zorvelin::platform
