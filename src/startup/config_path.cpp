#include <filesystem>

#include "platform/folders.hpp"
#include "startup/startup.hpp"

namespace zorvelin::startup {

namespace {

std::filesystem::path fromUTF8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string toUTF8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::string configPath() {
    std::string base;
    if (auto dir = platform::UserConfigDir(); dir.ok() && !dir.value.empty()) {
        base = dir.value;
    } else if (auto home = platform::HomeDir(); home.ok()) {
        base = home.value;
    }
    // With no base at all the path is relative, resolved against the working folder.
    const std::filesystem::path path = fromUTF8(base) / "zorvelin" / "config.json";
    return toUTF8(path.lexically_normal());
}

}  // namespace zorvelin::startup
