/*
 * Compares configurations and looks up or updates their activities by external ID. Lookups scan
 * the list in order, and the two setters share one helper that finds the first match and returns a
 * pointer for writing, or null. Equality follows what a save would write, so it is stricter than
 * comparing moments in time.
 */
#include "state/config.hpp"

#include <algorithm>

namespace zorvelin::state {

namespace {

// Instants compare by moment and offset here: two configurations are the same when they
// write the same file.
bool sameInstant(const Instant& a, const Instant& b) {
    // Plain `==` on instants ignores the offset, so it would treat 10:00Z and 12:00+02:00 as equal
    // although their texts differ.
    return a.Identical(b);
}

// Looked for without writing, so that only the one found gets a copy of its own.
Activity* firstByID(ActivityList& list, const std::string& externalID) {
    const ActivityList& look = list;
    auto it = std::find_if(look.begin(), look.end(),
                           [&](const Activity& a) { return a.ExternalID == externalID; });
    // The search runs through a const view, and the non-const index is used for the match alone.
    return it == look.end() ? nullptr : &list[it.position()];
}

}  // namespace

bool Activity::operator==(const Activity& o) const {
    return ExternalID == o.ExternalID && FilePath == o.FilePath &&
           sameInstant(StartTime, o.StartTime) && Status == o.Status && RemoteID == o.RemoteID &&
           Error == o.Error && sameInstant(UploadedAt, o.UploadedAt);
}

bool Config::operator==(const Config& o) const {
    // A list with entries counts as listed whatever the flag says, so the flag decides only for
    // empty lists.
    const bool listed = ActivitiesListed || !Activities.empty();
    const bool otherListed = o.ActivitiesListed || !o.Activities.empty();
    return Email == o.Email && Token == o.Token && TPUserID == o.TPUserID &&
           TPVirtualDir == o.TPVirtualDir && sameInstant(LatestUploaded, o.LatestUploaded) &&
           Initialized == o.Initialized && StartOnLogin == o.StartOnLogin &&
           Activities == o.Activities && listed == otherListed;
}

std::optional<Activity> Config::ActivityByID(const std::string& externalID) const {
    for (const Activity& a : Activities) {
        if (a.ExternalID == externalID)
            return a;
    }
    return std::nullopt;
}

std::map<std::string, Activity> Config::ActivitiesByID() const {
    std::map<std::string, Activity> byID;
    // Assignment through the index overwrites an earlier entry, which lets the last duplicate win,
    // while `ActivityByID` returns the first.
    for (const Activity& a : Activities)
        byID[a.ExternalID] = a;
    return byID;
}

void Config::SetActivityStatus(const std::string& externalID, const std::string& status,
                               const std::string& remoteID, const std::string& errorText) {
    Activity* a = firstByID(Activities, externalID);
    if (a == nullptr)
        return;
    a->Status = status;
    a->RemoteID = remoteID;
    a->Error = errorText;
    // Any other status leaves an earlier upload time in place.
    if (status == StatusUploaded)
        a->UploadedAt = Instant::Now();
}

void Config::SetRemoteID(const std::string& externalID, const std::string& remoteID) {
    if (Activity* a = firstByID(Activities, externalID))
        a->RemoteID = remoteID;
}

}  // namespace zorvelin::state
