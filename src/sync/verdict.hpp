#pragma once
// What an answer of the service means for the ride it was about, and what the rest of the
// upload queue does then. The answer's kind comes from the client; the ride's answers in a
// row from the engine's book. Only what the service said proves anything: a look-up proves
// the ride there with a record of it, and not there only with a 404; an upload proves it
// stored with a success. Anything else leaves the ride as it was, to be asked again.
#include <chrono>
#include <optional>

#include "ardvik/outcome.hpp"
#include "sync/clock.hpp"
#include "sync/retry.hpp"

namespace zorvelin::sync {

enum class Asked {
    LookUp,  // is the ride on the service already?
    Upload,
};

struct AnswerFacts {
    Asked asked;
    ardvik::ErrorKind kind;
    std::optional<std::chrono::seconds> retryAfter;  // the answer's Retry-After
    int tryLaterBefore = 0;  // earlier answers for this ride that asked to come back later
    int unclearBefore = 0;   // earlier look-ups of this ride whose answers proved nothing
    // For how long the service has answered this ride with nothing but server errors, up to
    // this answer; zero when the last answer was something else.
    std::chrono::milliseconds serverErrorsFor{0};
};

enum class Meaning {
    Done,          // the upload is stored; or the look-up found the ride on the service
    NotThere,      // the look-up answered 404: send it
    RideWaits,     // this ride is tried again after `wait`; the others go on
    ServiceWaits,  // no answer, or a server error: the rides wait for the service's return
    SignOut,       // the service no longer accepts the token
    Failed,        // refused for good: the rider decides what happens to it
};

struct Verdict {
    Meaning meaning;
    std::chrono::milliseconds wait{0};  // for RideWaits
    bool operator==(const Verdict&) const = default;
};

// A ride the service has answered with nothing but server errors for this long is failed:
// retrying has not helped, and the rider is told.
inline constexpr std::chrono::minutes kServerErrorsLimit{30};

// `rideDelays` times a ride asked to come back later; `probeDelays` (the service's own
// schedule) a ride whose look-up proved nothing.
Verdict JudgeAnswer(const AnswerFacts& facts, RetryDelays rideDelays, RetryDelays probeDelays);

// What the upload queue does after a ride's verdict.
enum class QueueStep {
    GoOn,     // on with the next ride
    HoldAll,  // every ride in the queue, this one last, waits until the service is back
    DropAll,  // signed out: nothing more goes until the next sign-in
};
QueueStep AfterVerdict(Meaning meaning);

// What an exchange says of the service: a good answer (whatever its status, but a server
// error), none (no connection, reset, time-out), a server error, or nothing was sent.
enum class Heard {
    Answer,
    NoAnswer,
    ServerError,
    NoExchange,  // the file could not be read, the token is unusable
};
Heard HeardFrom(ardvik::ErrorKind kind, long status);

// A ride's answers in a row, which time its next try and end its tries after server errors.
struct Tries {
    int tryLater = 0;  // "come back later" answers in a row
    int unclear = 0;   // look-ups in a row whose answers proved nothing
    // Since when the service has answered this ride with server errors only.
    std::optional<Clock::Steady::time_point> serverErrorsSince;
    bool operator==(const Tries&) const = default;
};
// After an answer of `kind` to the ride's upload or look-up at `now`: each kind counts its
// own run, which any other answer ends; no answer at all, nothing sent, or a look-up's 404
// (the upload follows, and its answer counts) leaves them as they were.
Tries CountTries(const Tries& before, Asked asked, ardvik::ErrorKind kind,
                 Clock::Steady::time_point now);

}  // namespace zorvelin::sync
