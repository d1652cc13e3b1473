#pragma once
// The persisted configuration and its activity records.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "state/activity_list.hpp"
#include "state/instant.hpp"

namespace zorvelin::state {

struct Config {
    std::string Email;
    std::string Token;  // in the clear in memory; sealed only in the file
    std::string TPUserID;
    std::string TPVirtualDir;
    Instant LatestUploaded;
    bool Initialized = false;
    bool StartOnLogin = false;
    ActivityList Activities;
    // The file tells "no list" (null) from an empty list ([]); a fresh configuration has no
    // list. Appending makes a list exist, whatever this says.
    bool ActivitiesListed = false;

    // First activity with this external ID.
    std::optional<Activity> ActivityByID(const std::string& externalID) const;
    // External ID -> activity; of duplicates the last one wins.
    std::map<std::string, Activity> ActivitiesByID() const;
    // Records an upload outcome on the first activity with this ID; "uploaded" also sets
    // UploadedAt to now. An unknown ID changes nothing.
    void SetActivityStatus(const std::string& externalID, const std::string& status,
                           const std::string& remoteID, const std::string& errorText);
    // Records a remote ID learned later on the first activity with this ID.
    void SetRemoteID(const std::string& externalID, const std::string& remoteID);

    bool operator==(const Config& o) const;
};

}  // namespace zorvelin::state
