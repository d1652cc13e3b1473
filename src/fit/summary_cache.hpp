#pragma once
// The rides' summaries kept between runs, in a file of their own beside the state file (the
// state file's format stays as it is): each keyed by external ID with its file's size and
// modification time, so that only a file that changed is read again. A ride whose file is gone
// keeps its last summary. A cache file that cannot be read is set aside and rebuilt.
//
// The file: {"rides":[{"external_id":"…","size":N,"modified_ns":N,"summary":{…}},…]}, a ride
// whose file holds no ride with "error":"…" in place of "summary"; written crash-safe.
//
// Any thread; the file is read on the first call that needs it, not on construction. Lock
// order: the cache's lock is taken alone; nothing is called under it but the file system.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "fit/summary.hpp"

namespace zorvelin::fit {

struct CachedSummary {
    std::uint64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::optional<RideSummary> summary;  // empty: the file holds no ride (see error)
    std::string error;
    bool fileGone = false;  // the ride's file is not there now (not stored)
    bool operator==(const CachedSummary&) const = default;
};

class SummaryCache {
  public:
    explicit SummaryCache(std::string path);

    // The cache beside the state file at `statePath`.
    static std::string PathBeside(const std::string& statePath);

    // The summary of ride `id` whose file is `filePath`, read again when the file's size or
    // modification time differs from the cached one; the cached one, marked, when the file is
    // gone; nothing when it is gone and nothing was known. Shared, never changed: the list
    // that shows it holds the cache's own copy.
    std::shared_ptr<const CachedSummary> refresh(const std::string& id,
                                                 const std::string& filePath);
    // Writes the cache when it changed. The error text, empty on success.
    std::string save();
    // Why the cache file found at start was set aside, or empty text.
    std::string readProblem();

  private:
    void loadLocked();

    const std::string path_;
    std::mutex mu_;
    bool loaded_ = false;
    bool changed_ = false;
    std::map<std::string, std::shared_ptr<const CachedSummary>> rides_;
    std::string readProblem_;
};

}  // namespace zorvelin::fit
