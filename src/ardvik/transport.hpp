#pragma once
// One HTTP exchange over libcurl: send the request, follow the redirects the policy allows
// (redirect.hpp), read the whole answer, all within the client's overall time limit.
#include <chrono>
#include <string>
#include <vector>

#include "ardvik/answer.hpp"
#include "ardvik/client.hpp"
#include "ardvik/outcome.hpp"
#include "platform/result.hpp"

namespace zorvelin::ardvik {

struct Request {
    std::string url;
    const std::string* body = nullptr;  // POST this body when set, else GET
    std::vector<std::string> headers;   // "Name: value" lines
    // A shorter limit than the client's for this exchange (a look-up); zero: the client's.
    std::chrono::milliseconds timeLimit{0};
};

// The final status and body, or an error: a transport failure (Unreached when no connection
// could be made and nothing was sent; else Transport: a reset, the time limit; "could not
// reach the Ardvik service: " and the library's own text; an
// answer whose status could not be read: "could not read the Ardvik service's answer: "), or
// a redirect that was not followed (Refused, with the redirect's status). Redirects are
// followed only within the service's origin. Once the final status is known, an answer that
// cannot be read whole (cut short, larger than kMaxAnswerBytes, a header too long) is not an
// error: it comes back with its status, what arrived of its body, and Answer::unread.
Outcome<Answer> Exchange(const ClientSettings& settings, const Request& request);

}  // namespace zorvelin::ardvik
