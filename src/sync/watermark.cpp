#include "sync/watermark.hpp"

#include <algorithm>

namespace zorvelin::sync {

state::Instant RaisedWatermark(const state::Instant& current, const state::Instant& start,
                               const state::Instant& now, bool othersOnTheirWay) {
    if (othersOnTheirWay)
        return current;
    const state::Instant capped = std::min(start, now);
    return capped > current ? capped : current;
}

state::Instant WatermarkNoLaterThan(const state::Instant& stored, const state::Instant& now) {
    return stored > now ? now : stored;
}

}  // namespace zorvelin::sync
