#pragma once
// Which recorded rides go up by themselves, and when one joins the upload queue.
#include "state/config.hpp"
#include "state/instant.hpp"

namespace zorvelin::sync {

// Pending, and later than the watermark, or noted as owed when it was recorded (the journal:
// a watermark brought back from the future may no longer tell); or pending with the error of
// an attempt that is to be tried again (a ride "Upload all pending" took up when the service
// could not be reached, or one recorded by an older version whose watermark passed it).
bool IsDue(const state::Activity& ride, const state::Instant& watermark, bool notedOwed);

struct QueueFacts {
    bool due;         // IsDue on the ride's record
    bool signedIn;    // a token is stored
    bool queued;      // in the upload queue already, or being uploaded
    bool backingOff;  // the service asked to come back later, and that time has not come
};

// Whether a pass puts the ride into the upload queue.
bool JoinsQueue(const QueueFacts& facts);

}  // namespace zorvelin::sync
