#pragma once
// The sealer a test's state file uses for its token. On Linux a key file in the test's own
// folder (never the desktop keyring); on Windows the data-protection API, as the program
// uses it (under Wine that API seals with a fixed key, so nothing of the host is touched).
#include <memory>
#include <string>

#include "platform/seal.hpp"

namespace zorvelin::testing {

inline std::shared_ptr<const platform::Sealer> UserSealer(const std::string& keyPath) {
#ifdef _WIN32
    (void)keyPath;
    return platform::DefaultSealer();
#else
    return platform::KeyFileSealer(keyPath);
#endif
}

}  // namespace zorvelin::testing
