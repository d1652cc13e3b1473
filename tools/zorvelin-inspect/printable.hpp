#pragma once
// Text from the rider's folders (file and folder names, names from the logs) printed on a
// terminal: a control character in it would move the cursor or recolour the screen, and a tab
// or line break would split the tool's tab-separated lines.
#include <string>
#include <string_view>

namespace zorvelin::inspect {

// `text` with each control character written out: tab, line feed and carriage return as \t,
// \n and \r, other ASCII controls and each byte that is not part of valid UTF-8 as \xNN, and
// the C1 controls (U+0080 to U+009F), which some terminals obey too, as \u0080 to \u009F.
// Everything else, backslashes included, is kept, so Windows paths stay as they are.
std::string Printable(std::string_view text);

}  // namespace zorvelin::inspect
