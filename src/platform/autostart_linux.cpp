// Start at login on a Linux desktop: the XDG autostart entry com.ardvik.zorvelin.desktop in
// the user's autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/autostart.hpp"
#include "platform/folders.hpp"

namespace zorvelin::platform {
namespace {

const char* const entryName = "com.ardvik.zorvelin.desktop";

Result<std::string> entryPath() {
    auto config = UserConfigDir();
    if (!config.ok())
        return Result<std::string>::failure(config.error);
    return Result<std::string>::success(config.value + "/autostart/" + entryName);
}

// The path as one argument of an Exec line: in double quotes with ", `, $ and \ escaped, and
// then every backslash doubled again because Exec is itself an escaped string value; % is
// doubled so it is not read as a field code.
std::string execArgument(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$') {
            quoted += "\\\\";
        } else if (c == '\\') {
            quoted += "\\\\\\";
        } else if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    return quoted + "\"";
}

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Writes `content` to `path` through a temporary file and a rename, so a reader sees the old
// entry or the new one, never half of one.
std::string writeAtomically(const std::string& path, const std::string& content) {
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return errnoText("open " + tmp);
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::string error = errnoText("write " + tmp);
            ::close(fd);
            ::unlink(tmp.c_str());
            return error;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        std::string error = errnoText("write " + tmp);
        ::unlink(tmp.c_str());
        return error;
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        std::string error = errnoText("rename " + tmp);
        ::unlink(tmp.c_str());
        return error;
    }
    return {};
}

}  // namespace

std::string EnableAutostart(const std::string& exe) {
    if (exe.empty())
        return "the program's own path is unknown";
    if (exe.find_first_of("\r\n") != std::string::npos) {
        return "the program's path holds a line break";
    }
    auto path = entryPath();
    if (!path.ok())
        return path.error;

    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path.value).parent_path(), ec);
    if (ec)
        return "create autostart folder: " + ec.message();

    // The delay gives the desktop time to set up its tray before the program asks for it.
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Ardvik Zorvelin\n"
        "Comment=Uploads TrainingPeaks Virtual rides to Ardvik\n"
        "Exec=" +
        execArgument(exe) +
        " --minimized\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n"
        "X-GNOME-Autostart-Delay=5\n";
    return writeAtomically(path.value, entry);
}

std::string DisableAutostart() {
    auto path = entryPath();
    if (!path.ok())
        return path.error;
    if (::unlink(path.value.c_str()) != 0) {
        if (errno == ENOENT)
            return "start at login is not set up: no " + path.value;
        return errnoText("remove " + path.value);
    }
    return {};
}

}  // namespace zorvelin::platform
