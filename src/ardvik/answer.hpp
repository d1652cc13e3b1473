#pragma once
// Reading the service's answers: which statuses count as success, the trimmed body in error
// texts, and decoding of the JSON records. Kept apart from the transport so that tests and
// the fuzz target can feed it any status and body.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "ardvik/client.hpp"
#include "ardvik/outcome.hpp"
#include "platform/result.hpp"

namespace zorvelin::ardvik {

// No answer of the service is read past this size: a larger one is a failure of the exchange.
inline constexpr std::size_t kMaxAnswerBytes = 4u << 20;

// The final status and the whole body of one exchange.
struct Answer {
    long status = 0;
    std::string body;
    std::optional<std::chrono::seconds> retryAfter{};  // the answer's Retry-After, when usable
    // Why the answer could not be read whole (cut short, larger than kMaxAnswerBytes, a
    // header too long); empty when it was. `body` then holds what arrived, or nothing.
    std::string unread{};
};

// A Retry-After value: a number of seconds, or an HTTP date (counted from `now`; one already
// past means at once). Nothing for anything else.
std::optional<std::chrono::seconds> ParseRetryAfter(std::string_view value,
                                                    std::chrono::system_clock::time_point now);

// Only a final status from 200 to 299 counts as success.
bool IsSuccess(long status);

// `text` without white space (ASCII and Unicode) at either end.
std::string_view TrimSpace(std::string_view text);

// The service's answer body as an error text carries it: white space trimmed, and cut after
// kMaxErrorBodyBytes at a UTF-8 boundary with "…" appended, so a huge error page never fills
// the log, a dialog or the state file.
inline constexpr std::size_t kMaxErrorBodyBytes = 4096;
std::string ErrorBody(std::string_view body);
// `text` cut after `maxBytes` at a UTF-8 boundary, with "…" appended where it was cut.
std::string CutText(std::string_view text, std::size_t maxBytes);
// An activity's name as the service gives it is kept to this many bytes.
inline constexpr std::size_t kMaxNameBytes = 1024;

// Decodes a JSON object into the string fields "token", "id" and "name" (any letter case;
// other keys ignored; null leaves a field as it is). Returns the error text, empty on
// success. A field of the wrong JSON type is an error, but the other fields still decode; a
// body that is not JSON at all decodes nothing.
std::string DecodeToken(std::string_view body, std::string& token);
std::string DecodeActivity(std::string_view body, Activity& activity);

// The service's reason for a refusal: the trimmed body, or, when that is empty, a text that
// names the HTTP status (and why the answer could not be read, when it could not).
std::string RefusalText(const Answer& answer);

// The answer to a JSON post: on success the token is decoded from a non-empty body (when
// `token` is given); otherwise "api error: " and the refusal text. Returns the error text.
std::string JSONAnswer(const Answer& answer, std::string* token);
// The answer to an upload: a success stores the ride, whatever its body says. Its remote ID
// is the record's when the whole body decodes and its ID is usable (UsableRemoteID), else
// empty (the caller looks the ride up for it). Otherwise "upload failed: " and the refusal
// text, with the status's kind.
Outcome<Activity> UploadAnswer(const Answer& answer);
// The answer to a look-up of `externalID`: on success the record. A success counts only when
// it names an activity of this ride: a body that cannot be read whole or decoded (an empty
// one too), a record without a usable ID, or one whose external ID is another ride's is
// Unclear (with the success status): it proves neither that the ride is there nor that it is
// not. Otherwise "get activity failed: " and the refusal text; only a 404 is NotFound.
Outcome<Activity> LookupAnswer(const Answer& answer, std::string_view externalID);

// A remote ID the program keeps: not empty, at most kMaxRemoteIDBytes, no control characters.
// Anything else names no activity the service could be asked about again.
inline constexpr std::size_t kMaxRemoteIDBytes = 256;
bool UsableRemoteID(std::string_view id);

}  // namespace zorvelin::ardvik
