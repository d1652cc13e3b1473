#pragma once
// Start at login.
//
// Windows: the value "Zorvelin" under HKCU\Software\Microsoft\Windows\CurrentVersion\Run,
// written and removed with the `reg` tool.
// Linux: the XDG autostart entry com.ardvik.zorvelin.desktop in the user's autostart folder.
#include <string>

namespace zorvelin::platform {

// Registers `exe` to start at login with --minimized. Returns an error text, empty on success.
std::string EnableAutostart(const std::string& exe);

// Removes the registration; reports an error when there was none.
std::string DisableAutostart();

}  // namespace zorvelin::platform
