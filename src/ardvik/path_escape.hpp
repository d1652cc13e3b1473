#pragma once
// Percent-encoding of one URL path segment, as the look-up sends the external ID.
#include <string>
#include <string_view>

namespace zorvelin::ardvik {

// Keeps ASCII letters, digits and - . _ ~ $ & + : = @; every other byte (also '/', ';', ',',
// '?', the space and each byte of a non-ASCII character) becomes %XX in upper case. A segment
// that is just "." or ".." has its dots escaped, so it names no folder.
std::string EscapePathSegment(std::string_view segment);

}  // namespace zorvelin::ardvik
