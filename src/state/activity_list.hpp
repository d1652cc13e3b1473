#pragma once
// The configuration's list of activities. Its elements are shared between the copies of a
// configuration (the store publishes a new one for every change), so copying a list of
// thousands of rides copies pointers, and each ride's text is in memory once whatever the
// number of configurations that hold it. Reading goes through `const Activity&`, iterators
// included; writing an element goes through a non-const operator[], front or back, which first
// give this list a copy of that element of its own, so no other list sees the change. (A loop
// over a list therefore never copies its rides, even in a mutation.)
//
// Copies of a list may be read on any thread; a list is changed by one thread at a time.
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <vector>

#include "state/activity.hpp"

namespace zorvelin::state {

class ActivityList {
    template <class List, class Ref>
    class Iterator {
      public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Activity;
        using difference_type = std::ptrdiff_t;
        using pointer = std::remove_reference_t<Ref>*;
        using reference = Ref;

        Iterator() = default;
        Iterator(List* list, std::size_t at) : list_(list), at_(at) {}
        // A mutable iterator converts to a const one.
        template <class L, class R>
        Iterator(const Iterator<L, R>& other) : list_(other.list_), at_(other.at_) {}  // NOLINT

        reference operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return &(*list_)[at_]; }
        reference operator[](difference_type n) const { return (*list_)[at_ + n]; }
        Iterator& operator++() { return ++at_, *this; }
        Iterator operator++(int) { return {list_, at_++}; }
        Iterator& operator--() { return --at_, *this; }
        Iterator operator--(int) { return {list_, at_--}; }
        Iterator& operator+=(difference_type n) { return at_ += n, *this; }
        Iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend Iterator operator+(Iterator i, difference_type n) { return i += n; }
        friend Iterator operator+(difference_type n, Iterator i) { return i += n; }
        friend Iterator operator-(Iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

        std::size_t position() const { return at_; }

      private:
        template <class, class>
        friend class Iterator;
        List* list_ = nullptr;
        std::size_t at_ = 0;
    };

  public:
    using value_type = Activity;
    using size_type = std::size_t;
    using const_iterator = Iterator<const ActivityList, const Activity&>;
    using iterator = const_iterator;

    ActivityList() = default;
    ActivityList(std::initializer_list<Activity> rides);
    ActivityList(const std::vector<Activity>& rides);  // NOLINT: a list of rides is one
    ActivityList& operator=(const std::vector<Activity>& rides);
    ActivityList& operator=(std::initializer_list<Activity> rides);

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const Activity& operator[](std::size_t at) const { return *items_[at]; }
    Activity& operator[](std::size_t at) { return own(at); }
    const Activity& front() const { return *items_.front(); }
    const Activity& back() const { return *items_.back(); }
    Activity& front() { return own(0); }
    Activity& back() { return own(items_.size() - 1); }

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, items_.size()}; }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

    void reserve(std::size_t n) { items_.reserve(n); }
    void clear() { items_.clear(); }
    void resize(std::size_t n);
    void push_back(Activity ride);
    Activity& emplace_back();
    void pop_back() { items_.pop_back(); }
    iterator insert(const_iterator at, Activity ride);
    iterator erase(const_iterator at);
    iterator erase(const_iterator first, const_iterator last);

    // Whether the element at `at` is the very one `other` holds there (shared, so equal
    // without a look at its text).
    bool sameAt(std::size_t at, const ActivityList& other) const {
        return at < items_.size() && at < other.items_.size() && items_[at] == other.items_[at];
    }

    bool operator==(const ActivityList& other) const;

  private:
    // The element at `at`, copied first when another list shares it.
    Activity& own(std::size_t at);

    std::vector<std::shared_ptr<Activity>> items_;
};

}  // namespace zorvelin::state
