#pragma once
// How an exchange with the service ended, for callers that decide what to do next: try
// again later, sign the rider out, or record the failure for good.
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "platform/result.hpp"

namespace zorvelin::ardvik {

enum class ErrorKind {
    None,          // success
    File,          // the local file could not be read; nothing was sent
    Transport,     // no answer to what was sent: a reset, the time limit
    Unreached,     // no connection could be made (refused, name not resolved, TLS): nothing sent
    Unauthorized,  // 401: the service no longer accepts the token
    TryLater,      // 408, 429: the service asks this request to come back later
    ServerError,   // 5xx: the service (or a gateway before it) is in trouble; it may pass
    NotFound,      // 404: the service holds no such thing
    // A success that does not say what it must: no record where one was asked for, an answer
    // cut short, or one too large to read. It proves nothing either way.
    Unclear,
    Refused,  // any other answer that is not a success (4xx), or a redirect not followed
};

// The kind of a final answer's status.
ErrorKind KindOfStatus(long status);

// A Result that also says what kind of failure it was and, when the service answered, with
// which status. A plain Result converts to it: an error then counts as a transport failure.
template <class T>
struct Outcome : Result<T> {
    ErrorKind kind = ErrorKind::None;
    long status = 0;  // the final answer's status; 0 when there was none
    // How long the answer asks the client to wait before the next request (Retry-After).
    std::optional<std::chrono::seconds> retryAfter;

    Outcome() = default;
    Outcome(Result<T> result)  // NOLINT: implicit on purpose, see above
        : Result<T>(std::move(result)), kind(this->ok() ? ErrorKind::None : ErrorKind::Transport) {}
    Outcome(Result<T> result, ErrorKind k, long s)
        : Result<T>(std::move(result)), kind(k), status(s) {}

    static Outcome failure(std::string error, ErrorKind k, long s = 0,
                           std::optional<std::chrono::seconds> wait = {}) {
        Outcome outcome(Result<T>::failure(std::move(error)), k, s);
        outcome.retryAfter = wait;
        return outcome;
    }
};

}  // namespace zorvelin::ardvik
