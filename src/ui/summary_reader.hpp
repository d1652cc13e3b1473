#pragma once
// Reads what each ride was off the interface thread. On start, and whenever the list is read
// anew, every ride of the list is looked at on a worker in the order the rows show them
// (newest first, the rows in sight at the top): from the cache beside the state file when its
// file has not changed, else from the file itself. The results reach the list in batches, and
// the cache is written once the list is done. A ride recorded is looked at on its own.
//
// Interface thread only; its worker holds only the cache.
#include <QObject>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "fit/summary_cache.hpp"

namespace zorvelin::ui {

class RideList;

class SummaryReader : public QObject {
    Q_OBJECT

  public:
    SummaryReader(std::string cachePath, RideList& rides, QObject* parent = nullptr);

  private:
    void schedule();      // the list was read anew: look at all its rides again
    void added(int row);  // a ride was inserted at `row`: look at it first
    void runBatch();

    RideList& rides_;
    const std::shared_ptr<fit::SummaryCache> cache_;
    std::size_t next_ = 0;  // the next row to look at
    // Rides inserted since the reading began, looked at before the rest: their rows.
    std::vector<std::size_t> added_;
    bool running_ = false;
};

}  // namespace zorvelin::ui
