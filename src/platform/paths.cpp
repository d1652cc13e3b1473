#include "platform/paths.hpp"

#include <cerrno>
#include <system_error>

namespace zorvelin::platform {

// On Windows both directions convert between UTF-8 and UTF-16 and throw on text the other
// side cannot express; elsewhere they only copy bytes.
std::filesystem::path FsPath(const std::string& utf8) {
    try {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (const std::system_error&) {
        return {};
    }
}

std::optional<std::string> PathText(const std::filesystem::path& path) {
    try {
        std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

std::FILE* OpenForReading(const std::string& path) {
#ifdef _WIN32
    std::filesystem::path native = FsPath(path);
    if (native.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    return _wfopen(native.c_str(), L"rb");
#else
    return std::fopen(path.c_str(), "rb");
#endif
}

}  // namespace zorvelin::platform
