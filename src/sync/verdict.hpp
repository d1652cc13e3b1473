#pragma once
// What an answer of the service means for the ride it was about, and what the rest of the
// upload queue does then. The answer's kind comes from the client; the ride's failures in a
// row from the engine's book.
#include <chrono>
#include <optional>

#include "ardvik/outcome.hpp"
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
    int tryLaterBefore = 0;      // earlier tries of this ride answered "try later", in a row
    int serverErrorsBefore = 0;  // earlier tries of this ride answered 500, in a row
};

enum class Meaning {
    Done,          // the upload is stored; or the look-up found the ride on the service
    NotThere,      // the look-up did not find it (or said nothing either way): send it
    RideWaits,     // this ride is tried again after `wait`; the others go on
    ServiceWaits,  // no answer: the rides wait until the service answers again
    SignOut,       // the service no longer accepts the token
    Failed,        // refused for good: the rider decides what happens to it
};

struct Verdict {
    Meaning meaning;
    std::chrono::milliseconds wait{0};  // for RideWaits
    bool operator==(const Verdict&) const = default;
};

// A 500 is the service failing on this request (an upload, or the look-up before one); the
// same ride gets this many tries in a row, then the rider decides.
inline constexpr int kServerErrorTries = 3;

Verdict JudgeAnswer(const AnswerFacts& facts, RetryDelays rideDelays);

// What the upload queue does after a ride's verdict.
enum class QueueStep {
    GoOn,     // on with the next ride
    HoldAll,  // every ride in the queue, this one first, waits until the service answers
    DropAll,  // signed out: nothing more goes until the next sign-in
};
QueueStep AfterVerdict(Meaning meaning);

// Whether an exchange reached the service: any answer at all does, whatever its status.
enum class Heard {
    Answer,
    NoAnswer,    // no connection, reset, time-out
    NoExchange,  // nothing was sent (the file could not be read, the token is unusable)
};
Heard HeardFrom(ardvik::ErrorKind kind, long status);

// A ride's failures in a row, which time its next try and end its tries after 500s.
struct Tries {
    int tryLater = 0;      // "try later" answers in a row
    int serverErrors = 0;  // 500 answers to its upload in a row
    bool operator==(const Tries&) const = default;
};
// After an answer of `kind` to the ride's upload or look-up: "try later" and 500 each count
// their own run, which any other answer to the upload ends; no answer at all, nothing sent,
// or a look-up that leads to the upload leaves both as they were.
Tries CountTries(Tries before, Asked asked, ardvik::ErrorKind kind);

}  // namespace zorvelin::sync
