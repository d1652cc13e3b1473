#pragma once
// Sealing of secrets for the current user (the bearer token in the state file).
//
// Windows: the data-protection API in current-user scope.
// Linux: libsodium's secretbox (nonce prepended) under a random 256-bit per-user key,
// kept in the desktop keyring through libsecret when one answers, else in a key file
// readable by the user alone under the user's data folder.
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.hpp"

namespace zorvelin::platform {

class Sealer {
  public:
    virtual ~Sealer() = default;
    // Returns the sealed bytes (binary).
    virtual Result<std::string> Seal(std::string_view clear) const = 0;
    // Returns the clear bytes, or an error when `sealed` was not sealed by this user's key.
    virtual Result<std::string> Unseal(std::string_view sealed) const = 0;
    // Whether `bytes` have the form of this sealer's output, whether or not they open here.
    // Bytes that do not are taken for a token that an older program kept in the clear.
    virtual bool LooksSealed(std::string_view bytes) const {
        (void)bytes;
        return true;
    }
    // Something about the key the rider should read in the log (a key replaced because
    // others could read it); empty when there is nothing. Known once the key was first used.
    virtual std::string Notice() const { return {}; }
};

// The sealer for the current user on this platform. Cheap to call; the key is fetched or
// created on first use.
std::shared_ptr<const Sealer> DefaultSealer();

#ifndef _WIN32
// A secretbox sealer whose key lives in the file at `keyPath` (created 0600 with a fresh
// random key when missing). The Linux fallback, and what tests use.
std::shared_ptr<const Sealer> KeyFileSealer(std::string keyPath);
#endif

}  // namespace zorvelin::platform
