#include "ardvik/path_escape.hpp"

namespace zorvelin::ardvik {
namespace {

bool Kept(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("-._~$&+:=@").find(char(c)) != std::string_view::npos;
}

}  // namespace

std::string EscapePathSegment(std::string_view segment) {
    // Kept as they are, these would be read as "this folder" and "the folder above": the
    // look-up of ".." would become a request for /app/ itself, with the token.
    if (segment == ".")
        return "%2E";
    if (segment == "..")
        return "%2E%2E";
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(segment.size());
    for (char ch : segment) {
        auto c = static_cast<unsigned char>(ch);
        if (Kept(c)) {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace zorvelin::ardvik
