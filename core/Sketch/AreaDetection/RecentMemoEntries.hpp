#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

#include "Sketch/AreaDetection/MemoInput.hpp"

namespace brenmoor {

// The values of the last few distinct inputs a memo was given, the least
// recently used dropped first. Safe to share between threads; the work that
// makes a value runs outside, without the lock.
template <class Value>
class RecentMemoEntries {
public:
    explicit RecentMemoEntries(std::size_t capacity) : capacity_(capacity) {}

    // A copy of the value kept for an equal input, which becomes the most recent.
    std::optional<Value> find(const MemoInput& input) {
        std::lock_guard lock(mutex_);
        for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) {
            if (!(entry->input == input)) continue;
            Entry used = std::move(*entry);
            entries_.erase(entry);
            entries_.push_back(std::move(used));
            return entries_.back().value;
        }
        return std::nullopt;
    }

    void keep(MemoInput input, Value value) {
        std::lock_guard lock(mutex_);
        entries_.push_back({std::move(input), std::move(value)});
        while (entries_.size() > capacity_) entries_.pop_front();
    }

private:
    struct Entry {
        MemoInput input;
        Value value;
    };

    std::mutex mutex_;
    std::deque<Entry> entries_;  // the most recent last
    std::size_t capacity_;
};

}  // namespace brenmoor
