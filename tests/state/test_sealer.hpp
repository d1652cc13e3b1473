#pragma once
// A sealer with a predictable output, so golden files can hold a sealed token: sealing
// prefixes "sealed:", unsealing requires the prefix; bytes without it are not sealed ones.
#include <string>
#include <string_view>

#include "platform/seal.hpp"

namespace zorvelin::testing {

class PrefixSealer : public platform::Sealer {
  public:
    Result<std::string> Seal(std::string_view clear) const override {
        return Result<std::string>::success("sealed:" + std::string(clear));
    }
    Result<std::string> Unseal(std::string_view sealed) const override {
        if (!sealed.starts_with("sealed:"))
            return Result<std::string>::failure("not sealed");
        return Result<std::string>::success(std::string(sealed.substr(7)));
    }
    bool LooksSealed(std::string_view bytes) const override { return bytes.starts_with("sealed:"); }
};

}  // namespace zorvelin::testing
