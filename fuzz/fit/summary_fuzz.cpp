// Feeds arbitrary bytes to the ride summary reader: it ends, touches no byte past the input
// (the sanitizers watch), and what it reports holds together.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fit/summary.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace zorvelin::fit;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto summary = parseSummary(bytes);
    if (summary.ok() == !summary.error.empty())
        std::abort();
    if (summary.ok()) {
        const RideSummary& s = summary.value;
        if (s.avgPowerW && (*s.avgPowerW < 0 || *s.avgPowerW > 0xFFFF))
            std::abort();
        if (s.avgHeartRateBpm && (*s.avgHeartRateBpm < 0 || *s.avgHeartRateBpm > 0xFF))
            std::abort();
    }
    // Each sample is a record of the input: never more of them than bytes.
    if (parseSamples(bytes).size() > size)
        std::abort();
    return 0;
}
