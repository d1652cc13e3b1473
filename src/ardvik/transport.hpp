#pragma once
// One HTTP exchange over libcurl: send the request, follow the redirects the policy allows
// (redirect.hpp), read the whole answer, all within the client's overall time limit.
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
};

// The final status and body, or an error: a transport failure (no connection, TLS failure,
// the time limit: "could not reach the Ardvik service: " and the library's own text), or a
// redirect that was not followed (Refused, with the redirect's status). A failure while
// reading the body of the final answer is not an error: what arrived counts as the body.
Outcome<Answer> Exchange(const ClientSettings& settings, const Request& request);

}  // namespace zorvelin::ardvik
