// Any bytes as a state file: decoding never crashes or hangs, and whatever loads saves and
// loads back to the same configuration, byte for byte on the second save.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/codec.hpp"
#include "state/json_reader.hpp"

namespace {

using zorvelin::Result;
using namespace zorvelin::state;

// Predictable sealing, so two saves of one configuration are the same bytes.
class PrefixSealer : public zorvelin::platform::Sealer {
  public:
    Result<std::string> Seal(std::string_view clear) const override {
        return Result<std::string>::success("sealed:" + std::string(clear));
    }
    Result<std::string> Unseal(std::string_view sealed) const override {
        if (!sealed.starts_with("sealed:"))
            return Result<std::string>::failure("not sealed");
        return Result<std::string>::success(std::string(sealed.substr(7)));
    }
};

bool encodable(const Instant& t) {
    return FormatRFC3339(t).ok();
}

bool allInstantsEncodable(const Config& cfg) {
    if (!encodable(cfg.LatestUploaded))
        return false;
    for (const Activity& a : cfg.Activities) {
        if (!encodable(a.StartTime) || !encodable(a.UploadedAt))
            return false;
    }
    return true;
}

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PrefixSealer sealer;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const Config cfg = DecodeConfig(bytes, sealer);
    if (!allInstantsEncodable(cfg))
        return 0;
    const auto saved = EncodeConfig(cfg, sealer);
    check(saved.ok());
    check(IsValidJSON(saved.value));

    const Config again = DecodeConfig(saved.value, sealer);
    check(again == cfg);
    const auto savedAgain = EncodeConfig(again, sealer);
    check(savedAgain.ok() && savedAgain.value == saved.value);
    return 0;
}
