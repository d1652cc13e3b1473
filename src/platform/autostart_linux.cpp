// Start at login on a Linux desktop: the XDG autostart entry com.ardvik.zorvelin.desktop in
// the user's autostart folder ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart).
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/autostart.hpp"
#include "platform/control_text.hpp"
#include "platform/errno_text.hpp"
#include "platform/files.hpp"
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

// One argument of an Exec line: in double quotes with ", `, $ and \ escaped inside them, and
// then written as the string value the line is: every backslash doubled again and a tab as
// \t. A % is doubled so it is not read as a field code.
std::string execArgument(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '\t') {
            quoted += "\\t";
            continue;
        }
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

// The Exec line's command. GLib, which GNOME reads the entry with, looks for the program named
// first before it turns %% back into %, and refuses the entry when it finds none; so a program
// whose path holds a % is handed to /bin/sh as an argument instead.
std::string execCommand(const std::string& exe) {
    if (exe.find('%') == std::string::npos)
        return execArgument(exe) + " --minimized";
    return "/bin/sh -c " + execArgument("exec \"$0\" --minimized") + " " + execArgument(exe);
}

std::string errnoText(const std::string& what) {
    return what + ": " + ErrnoText(errno);
}

}  // namespace

std::string EnableAutostart(const std::string& exe) {
    if (exe.empty())
        return "the program's own path is unknown";
    if (exe.find_first_of("\r\n") != std::string::npos) {
        return "the program's path holds a line break";
    }
    // A tab is written as \t; no other control character has a form in a desktop entry.
    for (char c : exe) {
        if (c != '\t' && IsControlCharacter(c))
            return "the program's path holds a control character";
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
        execCommand(exe) +
        "\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n"
        "X-GNOME-Autostart-Delay=5\n";
    // As the state file: a new private temporary file, never one a link planted under its
    // name points to, renamed over the entry.
    return ReplaceFile(path.value, path.value + ".tmp", entry);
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
