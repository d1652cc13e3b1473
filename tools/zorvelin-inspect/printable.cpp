/*
 * Makes text fit for one line of terminal output. Printable returns plain ASCII as it is; other
 * text it walks one UTF-8 sequence at a time, copying the sequence or replacing it with an escape,
 * with hexEscape writing the numeric ones.
 */
#include "printable.hpp"

#include <algorithm>

#include <cstdio>

#include "platform/control_text.hpp"
#include "state/json_reader.hpp"

namespace zorvelin::inspect {

namespace {

std::string hexEscape(const char* form, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

}  // namespace

std::string Printable(std::string_view text) {
    // Most names are printable ASCII through and through: nothing to escape.
    if (std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        return std::string(text);
    std::string out;
    out.reserve(text.size());
    // The body moves `i` itself: by one past an invalid byte, otherwise by the whole sequence.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = state::ValidUTF8Length(text, i);
        const auto byte = static_cast<unsigned char>(text[i]);
        if (n == 0) {
            out += hexEscape("\\x%02X", byte);
            ++i;
            continue;
        }
        if (n == 1 && platform::IsControlCharacter(text[i])) {
            switch (text[i]) {
                case '\t':
                    out += "\\t";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                default:
                    out += hexEscape("\\x%02X", byte);
            }
        } else if (n == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            // After a lead byte of C2 the second byte equals the code point: C2 85 is U+0085.
            out += hexEscape("\\u%04X", static_cast<unsigned char>(text[i + 1]));
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

}  // namespace zorvelin::inspect
