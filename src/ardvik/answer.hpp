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

// Decodes a JSON object into the string fields "token", "id" and "name" (any letter case;
// other keys ignored; null leaves a field as it is). Returns the error text, empty on
// success. A field of the wrong JSON type is an error, but the other fields still decode; a
// body that is not JSON at all decodes nothing.
std::string DecodeToken(std::string_view body, std::string& token);
std::string DecodeActivity(std::string_view body, Activity& activity);

// The service's reason for a refusal: the trimmed body, or, when that is empty, a text that
// names the HTTP status.
std::string RefusalText(const Answer& answer);

// The answer to a JSON post: on success the token is decoded from a non-empty body (when
// `token` is given); otherwise "api error: " and the refusal text. Returns the error text.
std::string JSONAnswer(const Answer& answer, std::string* token);
// The answer to an upload: on success the record, decoding errors ignored; otherwise
// "upload failed: " and the refusal text, with the status's kind.
Outcome<Activity> UploadAnswer(const Answer& answer);
// The answer to a look-up of `externalID`: on success the record. A success counts only when
// it names an activity: an undecodable body (also an empty one), a record without an ID, or
// one whose external ID is another ride's is an error (Refused, with the success status).
// Otherwise "get activity failed: " and the refusal text.
Outcome<Activity> LookupAnswer(const Answer& answer, std::string_view externalID);

}  // namespace zorvelin::ardvik
