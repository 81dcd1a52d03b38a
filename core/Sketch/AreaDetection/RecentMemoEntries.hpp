#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Sketch/AreaDetection/MemoInput.hpp"

namespace brenmoor {

// The values of the last few distinct inputs a memo was given, the least
// recently used dropped first. Safe to share between threads; the work that
// makes a value runs outside, without the lock, and so do the comparisons
// and copies of kept entries, which stay alive while they are read.
template <class Value>
class RecentMemoEntries {
public:
    explicit RecentMemoEntries(std::size_t capacity) : capacity_(capacity) {}

    // A copy of the value kept for the input that write(MemoInputWriter&)
    // writes, which becomes the most recent. The input is compared with each
    // kept one as it is written instead of being made first.
    template <class Write>
    std::optional<Value> findWritten(const Write& write) {
        std::vector<std::shared_ptr<const Entry>> kept;
        {
            std::lock_guard lock(mutex_);
            kept.assign(entries_.rbegin(), entries_.rend());
        }
        for (const auto& entry : kept) {
            auto out = MemoInputWriter::comparingWith(entry->input);
            write(out);
            if (!out.matched()) continue;
            makeMostRecent(entry);
            return entry->value;
        }
        return std::nullopt;
    }

    void keep(MemoInput input, Value value) {
        auto entry = std::make_shared<const Entry>(Entry{std::move(input), std::move(value)});
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
        while (entries_.size() > capacity_) entries_.pop_front();
    }

private:
    struct Entry {
        MemoInput input;
        Value value;
    };

    // Unless another thread dropped it meanwhile.
    void makeMostRecent(const std::shared_ptr<const Entry>& entry) {
        std::lock_guard lock(mutex_);
        const auto found = std::find(entries_.begin(), entries_.end(), entry);
        if (found == entries_.end()) return;
        entries_.erase(found);
        entries_.push_back(entry);
    }

    std::mutex mutex_;
    std::deque<std::shared_ptr<const Entry>> entries_;  // the most recent last
    std::size_t capacity_;
};

}  // namespace brenmoor
