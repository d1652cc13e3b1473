#pragma once
// The desktop keyring's key for the token, on Linux. The keyring is reached through libsecret,
// which brings GLib's object system and GIO's D-Bus client: about 2.7 MB that a process keeps
// for the rest of its life once it has used them (GIO cannot be unloaded), for one question
// at start. So the helper program beside this one, zorvelin-keyring, asks the keyring and
// prints the key, and this process only reads the answer.
#include <chrono>
#include <optional>
#include <string>

namespace zorvelin::platform {

// The key as the helper at `helper` prints it (Base64 text, not yet checked), or nothing when
// there is none to be had: no keyring, a locked one, one holding no key (unless `create`, when
// a new key is stored there), a helper missing or failing, or no answer within `limit` (the
// helper is then stopped).
std::optional<std::string> AskKeyring(const std::string& helper, bool create,
                                      std::chrono::milliseconds limit);

// Where the helper is: beside the running program.
std::string KeyringHelper();

}  // namespace zorvelin::platform
