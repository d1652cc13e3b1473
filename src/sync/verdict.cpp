#include "sync/verdict.hpp"

namespace zorvelin::sync {

Verdict JudgeAnswer(const AnswerFacts& facts, RetryDelays rideDelays, RetryDelays probeDelays) {
    using K = ardvik::ErrorKind;
    switch (facts.kind) {
        case K::None:
            return {Meaning::Done};
        case K::Transport:
        case K::Unreached:
            return {Meaning::ServiceWaits};
        case K::Unauthorized:
            return {Meaning::SignOut};
        case K::TryLater:
            return {Meaning::RideWaits,
                    RideRetryDelay(facts.tryLaterBefore + 1, facts.retryAfter, rideDelays)};
        case K::ServerError:
            // The service's trouble, not the ride's: it waits for the service's return, for
            // as long as the limit, also after a look-up (sending a ride the service may
            // hold, while it cannot say, could store it twice).
            if (facts.serverErrorsFor >= kServerErrorsLimit)
                return {Meaning::Failed};
            return {Meaning::ServiceWaits};
        case K::NotFound:
            return {facts.asked == Asked::LookUp ? Meaning::NotThere : Meaning::Failed};
        case K::Unclear:
            // Neither there nor not there: not sent, asked again on the service's schedule.
            return {Meaning::RideWaits, RetryDelay(facts.unclearBefore + 1, probeDelays)};
        case K::File:
        case K::Refused:
            return {Meaning::Failed};
    }
    return {Meaning::Failed};
}

QueueStep AfterVerdict(Meaning meaning) {
    switch (meaning) {
        case Meaning::ServiceWaits:
            return QueueStep::HoldAll;
        case Meaning::SignOut:
            return QueueStep::DropAll;
        default:
            return QueueStep::GoOn;
    }
}

Heard HeardFrom(ardvik::ErrorKind kind, long status) {
    if (kind == ardvik::ErrorKind::Transport || kind == ardvik::ErrorKind::Unreached)
        return Heard::NoAnswer;
    if (kind == ardvik::ErrorKind::ServerError)
        return Heard::ServerError;
    // A file that could not be read, or a token never sent, made no exchange; a redirect not
    // followed came with a status.
    if (status == 0 && kind != ardvik::ErrorKind::None)
        return Heard::NoExchange;
    return Heard::Answer;
}

Tries CountTries(const Tries& before, Asked asked, ardvik::ErrorKind kind,
                 Clock::Steady::time_point now) {
    using K = ardvik::ErrorKind;
    switch (kind) {
        case K::Transport:
        case K::Unreached:
        case K::File:
            return before;
        case K::NotFound:
            if (asked == Asked::LookUp)
                return before;
            return {};
        case K::TryLater:
            return {before.tryLater + 1, 0, {}};
        case K::Unclear:
            return {0, before.unclear + 1, {}};
        case K::ServerError:
            return {0, 0, before.serverErrorsSince.value_or(now)};
        case K::None:
        case K::Unauthorized:
        case K::Refused:
            return {};
    }
    return {};
}

}  // namespace zorvelin::sync
