#pragma once
// One activity record of the state file.
#include <string>

#include "state/compact_text.hpp"
#include "state/instant.hpp"

namespace zorvelin::state {

inline constexpr const char* StatusPending = "pending";
inline constexpr const char* StatusUploaded = "uploaded";
inline constexpr const char* StatusFailed = "failed";

struct Activity {
    std::string ExternalID;
    std::string FilePath;
    Instant StartTime;
    CompactText Status;
    std::string RemoteID;
    CompactText Error;
    Instant UploadedAt;

    bool operator==(const Activity& o) const;
};

}  // namespace zorvelin::state
