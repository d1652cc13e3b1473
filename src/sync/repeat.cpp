#include "sync/repeat.hpp"

#include "state/config.hpp"

namespace zorvelin::sync {

bool MayAlreadyBeOnService(UploadReason reason, const RideHistory& ride) {
    if (reason == UploadReason::ReUpload)
        return false;
    // A stored failure may be one an earlier version recorded for an upload that arrived.
    if (ride.status == state::StatusFailed)
        return true;
    // Found by an earlier run: that run may have ended in the middle of its upload.
    return !ride.foundThisRun || ride.unsureThisRun;
}

bool ProvesUploadOutcome(ardvik::ErrorKind kind, long status) {
    switch (kind) {
        case ardvik::ErrorKind::Transport:
        case ardvik::ErrorKind::Unclear:
            return false;
        case ardvik::ErrorKind::ServerError:
            return status == 500 || status == 501 || status == 503;
        default:
            return true;
    }
}

}  // namespace zorvelin::sync
