#pragma once
// Which rides hold the same bytes as a ride already uploaded: a rider's backup ("Ride (1).fit"),
// a file copied under a second name. Such a copy is a new ride by its name, but the service has
// it already; it is not sent again unless the rider asks ("Re-upload").
//
// Each uploaded ride's content (its size and a hash of its bytes) is kept in a small file of
// its own beside the state file, so that a ride about to go up is compared by reading only its
// own file. A ride uploaded before that file knew it is added when first needed: its size from
// the file system, its hash only once a ride of that very size is compared with it. The file
// is a cache: one that cannot be read or written costs a new reading, never a ride.
//
// The hash is not a cryptographic one: a file made to look like another ride is at worst not
// sent by itself, and the rider's Re-upload still sends it.
//
// Any thread. Lock order: the index's lock is taken alone; nothing is called under it.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.hpp"
#include "state/config.hpp"

namespace zorvelin::sync {

struct RideContent {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const RideContent&) const = default;
};

// The content of the file at `path`, read once. Errors: the file system's text.
Result<RideContent> ContentOf(const std::string& path);

class ContentIndex {
  public:
    // Reads the index at `path` (an empty path: an index in memory only).
    explicit ContentIndex(std::string path);

    // The index beside the state file at `statePath`.
    static std::string PathBeside(const std::string& statePath);

    // The external ID of a ride of `activities`, uploaded and other than `id`, whose file holds
    // the same bytes as `content`; the first such in the list.
    std::optional<std::string> copyOf(const std::string& id, const RideContent& content,
                                      const state::ActivityList& activities);
    // `id` went up with `content`.
    void uploaded(const std::string& id, const RideContent& content);

  private:
    struct Known {
        std::uint64_t size = 0;
        std::optional<std::uint64_t> hash;  // not read yet
    };
    void saveLocked() const;

    const std::string path_;
    mutable std::mutex mu_;
    std::map<std::string, Known> known_;
};

}  // namespace zorvelin::sync
