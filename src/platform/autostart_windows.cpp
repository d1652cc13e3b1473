// Start at login on Windows: the value "Zorvelin" under the user's Run key, written and
// removed with the system's `reg` tool.
#include <string>

#include "platform/autostart.hpp"
#include "platform/windows_command.hpp"

namespace zorvelin::platform {
namespace {

const char* const runKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::string enableWindows(const std::string& exe) {
    const std::string data = "\"" + exe + "\" --minimized";
    return RunWindowsTool(
        "reg", {"add", runKey, "/v", "Zorvelin", "/t", "REG_SZ", "/d", data, "/f"}, true);
}

std::string disableWindows() {
    return RunWindowsTool("reg", {"delete", runKey, "/v", "Zorvelin", "/f"}, true);
}

}  // namespace

std::string EnableAutostart(const std::string& exe) {
    return enableWindows(exe);
}

std::string DisableAutostart() {
    return disableWindows();
}

}  // namespace zorvelin::platform
