#include "sync/verdict.hpp"

namespace zorvelin::sync {

Verdict JudgeAnswer(const AnswerFacts& facts, RetryDelays rideDelays) {
    using K = ardvik::ErrorKind;
    switch (facts.kind) {
        case K::None:
            return {Meaning::Done};
        case K::Transport:
            return {Meaning::ServiceWaits};
        case K::Unauthorized:
            return {Meaning::SignOut};
        case K::TryLater:
            return {Meaning::RideWaits,
                    RideRetryDelay(facts.tryLaterBefore + 1, facts.retryAfter, rideDelays)};
        case K::ServerError:
            // Also for a look-up: sending a ride the service may hold, while it cannot say,
            // could store it twice.
            if (facts.serverErrorsBefore + 1 >= kServerErrorTries)
                return {Meaning::Failed};
            return {Meaning::RideWaits,
                    RideRetryDelay(facts.serverErrorsBefore + 1, facts.retryAfter, rideDelays)};
        case K::File:
        case K::Refused:
            return {facts.asked == Asked::LookUp ? Meaning::NotThere : Meaning::Failed};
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
    if (kind == ardvik::ErrorKind::Transport)
        return Heard::NoAnswer;
    // A file that could not be read, or a token never sent, made no exchange; a redirect not
    // followed and an answer too large came with a status.
    if (status == 0 && kind != ardvik::ErrorKind::None)
        return Heard::NoExchange;
    return Heard::Answer;
}

Tries CountTries(Tries before, Asked asked, ardvik::ErrorKind kind) {
    using K = ardvik::ErrorKind;
    if (kind == K::Transport || kind == K::File)
        return before;
    if (kind == K::TryLater)
        return {before.tryLater + 1, 0};
    if (kind == K::ServerError)
        return {0, before.serverErrors + 1};
    // A look-up that does not find the ride leads to its upload, whose answer counts.
    if (asked == Asked::LookUp)
        return before;
    return {};
}

}  // namespace zorvelin::sync
