// Feeds arbitrary bytes to the FIT start-time reader: it must never read outside the buffer,
// and must answer with a start time or one of its own error texts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fit/fit.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto result = zorvelin::fit::parseStartTime(bytes);
    if (result.ok()) {
        if (result.value.IsZero() || result.value.OffsetSeconds() != 0)
            std::abort();
        return 0;
    }
    if (!result.value.IsZero())
        std::abort();
    const std::string& e = result.error;
    if (e != "fit: file too small" && e != "fit: not a FIT file" &&
        e != "fit: no timestamp found" && e.rfind("fit: invalid header size ", 0) != 0) {
        std::abort();
    }
    return 0;
}
