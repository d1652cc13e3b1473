// Feeds arbitrary text to the log-line parser through the line reader: every user found has
// an ID, each ID once, and trimming never grows or moves outside its text.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "fit/line_reader.hpp"
#include "fit/log_users.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvelin::fit;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    LineReader reader = LineReader::FromText(text);
    std::set<std::string> ids;
    for (const auto& user : parseLogLines(reader)) {
        if (user.ID.empty() || !ids.insert(user.ID).second)
            std::abort();
    }

    std::string_view trimmed = trimSpace(text);
    if (trimmed.size() > text.size() ||
        (!trimmed.empty() && (trimmed.data() < text.data() ||
                              trimmed.data() + trimmed.size() > text.data() + text.size()))) {
        std::abort();
    }
    auto [name, id] = parseRemembered(text);
    if (name.size() + id.size() > text.size())
        std::abort();
    (void)playerLogNumber(text);
    return 0;
}
