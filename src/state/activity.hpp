#pragma once
// One activity record of the state file.
#include <string>

#include "state/instant.hpp"
#include "state/status_text.hpp"

namespace zorvelin::state {

inline constexpr const char* StatusPending = "pending";
inline constexpr const char* StatusUploaded = "uploaded";
inline constexpr const char* StatusFailed = "failed";

struct Activity {
    std::string ExternalID;
    std::string FilePath;
    Instant StartTime;
    StatusText Status;
    std::string RemoteID;
    std::string Error;
    Instant UploadedAt;

    bool operator==(const Activity& o) const;
};

}  // namespace zorvelin::state
