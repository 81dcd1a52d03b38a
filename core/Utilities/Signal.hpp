#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace brenmoor {

// A small observable-object signal: observers connect a function and are
// called, on the sending thread, each time the signal is sent. Slots run
// outside the lock, so a slot may connect, disconnect or send again.
template <typename... Args>
class Signal {
public:
    using Slot = std::function<void(Args...)>;
    using ConnectionId = std::uint64_t;

    Signal() = default;
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;

    ConnectionId connect(Slot slot) {
        std::lock_guard lock(mutex_);
        ConnectionId id = ++lastId_;
        slots_.emplace_back(id, std::make_shared<Slot>(std::move(slot)));
        return id;
    }

    void disconnect(ConnectionId id) {
        std::lock_guard lock(mutex_);
        std::erase_if(slots_, [id](const auto& entry) { return entry.first == id; });
    }

    void send(Args... args) const {
        std::vector<std::shared_ptr<Slot>> current;
        {
            std::lock_guard lock(mutex_);
            current.reserve(slots_.size());
            for (const auto& entry : slots_) current.push_back(entry.second);
        }
        for (const auto& slot : current) (*slot)(args...);
    }

    void operator()(Args... args) const { send(std::forward<Args>(args)...); }

    std::size_t connectionCount() const {
        std::lock_guard lock(mutex_);
        return slots_.size();
    }

private:
    mutable std::mutex mutex_;
    ConnectionId lastId_ = 0;
    std::vector<std::pair<ConnectionId, std::shared_ptr<Slot>>> slots_;
};

}  // namespace brenmoor
