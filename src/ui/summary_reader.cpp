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
    connect(&rides_, &RideList::rowInserted, this, &SummaryReader::added);
    schedule();
}

void SummaryReader::schedule() {
    next_ = 0;
    added_.clear();
    if (!running_)
        runBatch();
}

void SummaryReader::added(int row) {
    const auto at = static_cast<std::size_t>(row);
    // The rows below moved down by one: the reading goes on with the same ride.
    if (at < next_)
        ++next_;
    for (std::size_t& r : added_) {
        if (r >= at)
            ++r;
    }
    added_.push_back(at);
    if (!running_)
        runBatch();
}

void SummaryReader::runBatch() {
    // Each batch is taken from the rows as they are now: a list read anew starts the reading
    // again, and a ride changed in place keeps its row.
    struct ride {
        std::size_t position;
        std::string id, path;
    };
    std::vector<ride> batch;
    const auto take = [&](std::size_t row) {
        const state::Activity& a = rides_.at(row);
        batch.push_back({rides_.positionAt(row), a.ExternalID, a.FilePath});
    };
    for (std::size_t row : added_) {
        if (row < rides_.size())
            take(row);
    }
    added_.clear();
    const std::size_t end = std::min(rides_.size(), next_ + kBatch);
    for (; next_ < end; ++next_)
        take(next_);
    if (batch.empty())
        return;
    const bool last = next_ >= rides_.size();
    running_ = true;
    RunOffUi(
        this,
        [cache = cache_, batch = std::move(batch), last] {
            std::vector<RideList::ReadSummary> read;
            read.reserve(batch.size());
            for (const ride& r : batch) {
                if (auto summary = cache->refresh(r.id, r.path))
                    read.push_back({r.position, r.id, std::move(summary)});
            }
            if (last)
                (void)cache->save();  // a cache: one not written is read again next time
            return read;
        },
        [this](const std::vector<RideList::ReadSummary>& read) {
            running_ = false;
            rides_.takeSummaries(read);
            runBatch();
        });
}

}  // namespace zorvelin::ui
