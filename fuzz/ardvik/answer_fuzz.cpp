// Feeds the answer readers a status (first two bytes) and a body (the rest).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ardvik/answer.hpp"

using namespace zorvelin::ardvik;

namespace {

// Calls abort directly because assert would vanish in a build with NDEBUG.
void Check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    Answer answer;
    // High byte first, kept to 0..599: bytes 0x03 0x20 make 800, which becomes 200.
    answer.status = (data[0] << 8 | data[1]) % 600;
    answer.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    bool success = IsSuccess(answer.status);

    std::string token;
    std::string error = JSONAnswer(answer, &token);
    Check(success || error.rfind("api error: ", 0) == 0);
    // With no token to fill, the body is not decoded and the status alone decides; the call above
    // can also fail on a 2xx with unreadable JSON.
    Check(JSONAnswer(answer, nullptr).empty() == success);

    auto uploaded = UploadAnswer(answer);
    // An unreadable body still counts as uploaded, only without an ID.
    Check(uploaded.ok() == success);
    Check(success || uploaded.error.rfind("upload failed: ", 0) == 0);

    auto found = LookupAnswer(answer, "ride");
    Check(success || found.error.rfind("get activity failed: ", 0) == 0);
    Check(found.ok() || (found.value.ID.empty() && found.value.Name.empty()));
    Check(!found.ok() || !found.value.ID.empty());  // only a named activity is found

    // The body doubles as the header value; a date already past must give zero, not a negative
    // wait.
    auto wait = ParseRetryAfter(answer.body, std::chrono::system_clock::now());
    Check(!wait || wait->count() >= 0);

    std::string_view trimmed = TrimSpace(answer.body);
    Check(trimmed.size() <= answer.body.size());
    return 0;
}
