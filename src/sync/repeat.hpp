#pragma once
// When a ride may already be on the service although the state file does not say so: an
// upload can reach the service while its answer is lost (a dropped connection, a time-out,
// a gateway's "try later" after the service stored it, or the program ending before it
// recorded the answer). Such a ride is first looked up by its external ID, and not sent again
// when the service has it.
#include <string>

#include "ardvik/outcome.hpp"

namespace zorvelin::sync {

enum class UploadReason {
    Automatic,  // a pass found it due, or its retry time came
    UploadAll,  // "Upload all pending"
    ReUpload,   // the row's "Re-upload": sent whatever the service holds, as the rider asked
};

struct RideHistory {
    std::string status;          // the stored status
    bool foundThisRun = false;   // this run recorded the ride: no earlier run can have sent it
    bool unsureThisRun = false;  // an attempt of this run ended without a clear answer
};

bool MayAlreadyBeOnService(UploadReason reason, const RideHistory& ride);

// Whether the answer to an upload says what became of it: stored, or not (refused, asked to
// come back later, the service's own failure or unavailability: 500, 501, 503; nothing sent).
// No answer to what was sent, or a gateway's error (502, 504 and the like, while the service
// behind it may still be storing it), says nothing.
bool ProvesUploadOutcome(ardvik::ErrorKind kind, long status);

}  // namespace zorvelin::sync
