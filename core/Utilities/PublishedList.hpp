#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brenmoor {

// A complete list as it was published at one moment. It keeps that list alive
// however the owner changes the list afterwards.
template <typename T>
class ListSnapshot {
public:
    using List = std::vector<T>;

    explicit ListSnapshot(std::shared_ptr<const List> list) : list_(std::move(list)) {}

    auto begin() const { return list_->begin(); }
    auto end() const { return list_->end(); }
    std::size_t size() const { return list_->size(); }
    bool empty() const { return list_->empty(); }
    const T& operator[](std::size_t index) const { return (*list_)[index]; }
    const T& front() const { return list_->front(); }
    const T& back() const { return list_->back(); }
    const List& list() const { return *list_; }
    operator const List&() const { return *list_; }

    friend bool operator==(const ListSnapshot& a, const List& b) { return *a.list_ == b; }

private:
    std::shared_ptr<const List> list_;
};

// A list one owner changes (its changes serialised by the owner's own lock)
// while any thread may read it without that lock. A reader takes a snapshot,
// which is always a complete list, old or new. The owner changes the list in
// place while no snapshot holds it, and otherwise changes a copy and
// publishes that, so appending stays cheap when nobody reads concurrently.
template <typename T>
class PublishedList {
public:
    using List = std::vector<T>;

    // Any thread.
    ListSnapshot<T> snapshot() const {
        std::lock_guard lock(mutex_);
        return ListSnapshot<T>(list_);
    }

    // The owner only: the list as it stands, to read under the owner's lock.
    const List& current() const { return *list_; }

    // The owner only: applies change to the list. change must not read the
    // list through snapshot().
    template <typename Change>
    void modify(Change&& change) {
        std::lock_guard lock(mutex_);
        if (list_.use_count() == 1) {
            // The last reader let go: its reads happen before this change.
            std::atomic_thread_fence(std::memory_order_acquire);
        } else {
            list_ = std::make_shared<List>(*list_);
        }
        std::forward<Change>(change)(*list_);
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<List> list_ = std::make_shared<List>();
};

}  // namespace brenmoor
