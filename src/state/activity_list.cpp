#include "state/activity_list.hpp"

namespace zorvelin::state {

ActivityList::ActivityList(std::initializer_list<Activity> rides) {
    items_.reserve(rides.size());
    for (const Activity& ride : rides)
        items_.push_back(std::make_shared<Activity>(ride));
}

ActivityList::ActivityList(const std::vector<Activity>& rides) {
    items_.reserve(rides.size());
    for (const Activity& ride : rides)
        items_.push_back(std::make_shared<Activity>(ride));
}

ActivityList& ActivityList::operator=(const std::vector<Activity>& rides) {
    *this = ActivityList(rides);
    return *this;
}

ActivityList& ActivityList::operator=(std::initializer_list<Activity> rides) {
    *this = ActivityList(rides);
    return *this;
}

void ActivityList::resize(std::size_t n) {
    const std::size_t had = items_.size();
    items_.resize(n);
    for (std::size_t at = had; at < n; ++at)
        items_[at] = std::make_shared<Activity>();
}

void ActivityList::push_back(Activity ride) {
    items_.push_back(std::make_shared<Activity>(std::move(ride)));
}

Activity& ActivityList::emplace_back() {
    items_.push_back(std::make_shared<Activity>());
    return *items_.back();
}

ActivityList::iterator ActivityList::insert(const_iterator at, Activity ride) {
    const std::size_t position = at.position();
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position),
                  std::make_shared<Activity>(std::move(ride)));
    return {this, position};
}

ActivityList::iterator ActivityList::erase(const_iterator at) {
    return erase(at, at + 1);
}

ActivityList::iterator ActivityList::erase(const_iterator first, const_iterator last) {
    const std::size_t from = first.position();
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from),
                 items_.begin() + static_cast<std::ptrdiff_t>(last.position()));
    return {this, from};
}

bool ActivityList::operator==(const ActivityList& other) const {
    if (items_.size() != other.items_.size())
        return false;
    for (std::size_t at = 0; at < items_.size(); ++at) {
        if (items_[at] != other.items_[at] && !(*items_[at] == *other.items_[at]))
            return false;
    }
    return true;
}

Activity& ActivityList::own(std::size_t at) {
    // Only this list holds it: nobody else can take a new reference to it meanwhile.
    if (items_[at].use_count() != 1)
        items_[at] = std::make_shared<Activity>(*items_[at]);
    return *items_[at];
}

}  // namespace zorvelin::state
