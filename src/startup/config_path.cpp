#include "fit/paths.hpp"
#include "platform/folders.hpp"
#include "startup/startup.hpp"

namespace zorvelin::startup {

std::string configPath() {
    std::string base;
    if (auto dir = platform::UserConfigDir(); dir.ok() && !dir.value.empty()) {
        base = dir.value;
    } else if (auto home = platform::HomeDir(); home.ok()) {
        base = home.value;
    }
    // With no base at all the path is relative, resolved against the working folder. The
    // join cleans the path as text and keeps a Windows share prefix (\\server\share), which
    // std::filesystem's lexical normalisation would collapse to one backslash.
    return fit::joinPath({base, "zorvelin", "config.json"});
}

}  // namespace zorvelin::startup
