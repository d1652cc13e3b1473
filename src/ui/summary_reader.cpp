#include "ui/summary_reader.hpp"

#include <algorithm>

#include "ui/off_ui.hpp"
#include "ui/ride_list.hpp"

namespace zorvelin::ui {
namespace {

// Rides a worker looks at before the rows hear of them: small enough for the first rows to
// fill at once, large enough that thousands take few hand-overs.
constexpr std::size_t kBatch = 64;

}  // namespace

SummaryReader::SummaryReader(std::string cachePath, RideList& rides, QObject* parent)
    : QObject(parent),
      rides_(rides),
      cache_(std::make_shared<fit::SummaryCache>(std::move(cachePath))) {
    connect(&rides_, &RideList::wasReset, this, &SummaryReader::schedule);
    connect(&rides_, &RideList::rowInserted, this, &SummaryReader::schedule);
    schedule();
}

void SummaryReader::schedule() {
    next_ = 0;
    if (!running_)
        runBatch();
}

void SummaryReader::runBatch() {
    // Each batch is taken from the rows as they are now: rides added or removed reset the
    // list and start the reading again, and a ride changed in place keeps its row.
    if (next_ >= rides_.size())
        return;
    const std::size_t end = std::min(rides_.size(), next_ + kBatch);
    std::vector<std::pair<std::string, std::string>> batch;
    batch.reserve(end - next_);
    for (std::size_t row = next_; row < end; ++row) {
        const state::Activity& ride = rides_.at(row);
        batch.emplace_back(ride.ExternalID, ride.FilePath);
    }
    next_ = end;
    const bool last = next_ >= rides_.size();
    running_ = true;
    RunOffUi(
        this,
        [cache = cache_, batch = std::move(batch), last] {
            std::vector<std::pair<std::string, fit::CachedSummary>> read;
            read.reserve(batch.size());
            for (const auto& [id, path] : batch) {
                if (auto summary = cache->refresh(id, path))
                    read.emplace_back(id, std::move(*summary));
            }
            if (last)
                (void)cache->save();  // a cache: one not written is read again next time
            return read;
        },
        [this](const std::vector<std::pair<std::string, fit::CachedSummary>>& read) {
            running_ = false;
            rides_.takeSummaries(read);
            runBatch();
        });
}

}  // namespace zorvelin::ui
