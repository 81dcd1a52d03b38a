#pragma once

#include <chrono>
#include <map>
#include <utility>

#include "Utilities/MainTimerSource.hpp"

// Timers that move only when the test advances them: advance() runs every
// task whose deadline it passes, in deadline order, on the calling thread.
class ManualTimerSource : public brenmoor::MainTimerSource {
public:
    TimerId schedule(std::chrono::milliseconds delay, Task task) override {
        const TimerId id = ++lastId_;
        timers_.emplace(std::make_pair(now_ + delay, id), std::move(task));
        return id;
    }
    void cancel(TimerId id) override {
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            if (it->first.second == id) {
                timers_.erase(it);
                return;
            }
        }
    }
    void advance(std::chrono::milliseconds by) {
        const auto end = now_ + by;
        while (!timers_.empty() && timers_.begin()->first.first <= end) {
            auto node = timers_.extract(timers_.begin());
            now_ = node.key().first;
            node.mapped()();
        }
        now_ = end;
    }
    std::size_t pendingCount() const { return timers_.size(); }

private:
    std::chrono::milliseconds now_{0};
    TimerId lastId_ = 0;
    std::map<std::pair<std::chrono::milliseconds, TimerId>, Task> timers_;
};
