#pragma once
// The per-user folders the program depends on, and its own executable's path.
#include <string>

#include "platform/result.hpp"

namespace zorvelin::platform {

// The per-user configuration folder: on Windows %AppData%; on Linux $XDG_CONFIG_HOME when
// it is an absolute path, else $HOME/.config. An error when it cannot be determined.
Result<std::string> UserConfigDir();

// The user's home folder: on Windows %USERPROFILE%; elsewhere $HOME, else the password
// database. An error when it cannot be determined.
Result<std::string> HomeDir();

// The user's documents folder where Windows keeps it now (the Documents known folder), which
// differs from %USERPROFILE%\Documents when the rider moved it, or OneDrive did. An error
// elsewhere, where documents live under the home folder.
Result<std::string> DocumentsDir();

// The per-user data folder: on Linux $XDG_DATA_HOME when absolute, else $HOME/.local/share;
// on Windows %LocalAppData%.
Result<std::string> UserDataDir();

// The full path of the running program's executable file.
Result<std::string> ExecutablePath();

}  // namespace zorvelin::platform
