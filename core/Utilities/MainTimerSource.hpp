#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace brenmoor {

// Delayed work for the main thread: each task runs once on the main queue
// after its delay unless cancelled before. The program uses the shared
// source, which waits on the timer queue; tests give their objects a source
// they advance by hand.
class MainTimerSource {
public:
    using TimerId = std::uint64_t;
    using Task = std::function<void()>;

    virtual ~MainTimerSource() = default;
    virtual TimerId schedule(std::chrono::milliseconds delay, Task task) = 0;
    // A task already handed to the main queue may still run: callers that
    // must not see it check a token of their own (as Debouncer does).
    virtual void cancel(TimerId id) = 0;

    // Timer queue → main queue.
    static std::shared_ptr<MainTimerSource> shared();
};

// Runs its action on the main thread once pokes have stopped for the
// interval: every poke restarts the wait. Main thread only.
class Debouncer {
public:
    Debouncer(std::shared_ptr<MainTimerSource> source, std::chrono::milliseconds interval,
              std::function<void()> action);
    // Drops a pending run.
    ~Debouncer();
    Debouncer(const Debouncer&) = delete;
    Debouncer& operator=(const Debouncer&) = delete;

    void poke();
    void cancel();
    bool isPending() const { return pending_.has_value(); }

private:
    struct State {
        std::uint64_t generation = 0;
        std::function<void()> action;
    };
    std::shared_ptr<MainTimerSource> source_;
    std::chrono::milliseconds interval_;
    std::shared_ptr<State> state_;
    std::optional<MainTimerSource::TimerId> pending_;
};

}  // namespace brenmoor
