#include "Utilities/SerialQueue.hpp"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "Utilities/AppLogSource.hpp"
#include "Utilities/OwnedThreads.hpp"

namespace brenmoor {

struct SerialQueue::State {
    State(std::string label, Scheduling scheduling) : label(std::move(label)), scheduling(scheduling) {}
    const std::string label;
    const Scheduling scheduling;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Task> tasks;
    std::size_t running = 0;
    bool stopping = false;
    // Set once the thread has nothing left to run.
    std::atomic<bool> ended{false};
    // The queue while it exists; read only on the queue's thread.
    SerialQueue* queue = nullptr;
};

namespace {
thread_local const void* currentState = nullptr;
thread_local SerialQueue* currentQueue = nullptr;
}  // namespace

SerialQueue::SerialQueue(std::string label, Scheduling scheduling)
    : state_(std::make_shared<State>(std::move(label), scheduling)) {
    state_->queue = this;
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        state_->queue = nullptr;
    }
    state_->wake.notify_all();
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        currentQueue = nullptr;
        OwnedThreads::adopt(std::move(thread_), [state = state_] { return state->ended.load(); });
    } else {
        thread_.join();
    }
}

const std::string& SerialQueue::label() const { return state_->label; }

void SerialQueue::startThread() {
    std::lock_guard lock(state_->mutex);
    startThreadLocked();
}

void SerialQueue::startThreadLocked() {
    if (!thread_.joinable()) thread_ = std::thread([state = state_] { run(state); });
}

void SerialQueue::async(Task task) {
    task = AppLogSources::carried(std::move(task));
    {
        std::lock_guard lock(state_->mutex);
        state_->tasks.push_back(std::move(task));
        // Unless started early, the thread starts with the first task: many
        // queues never get one.
        startThreadLocked();
    }
    state_->wake.notify_one();
}

void SerialQueue::sync(const Task& task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> finished;
    auto future = finished.get_future();
    async([&] {
        try {
            task();
            finished.set_value();
        } catch (...) {
            finished.set_exception(std::current_exception());
        }
    });
    future.get();
}

bool SerialQueue::isCurrent() const { return currentState == state_.get(); }

SerialQueue* SerialQueue::current() { return currentQueue; }

std::size_t SerialQueue::pendingCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->tasks.size() + state_->running;
}

void SerialQueue::run(const std::shared_ptr<State>& state) {
    {
        std::lock_guard lock(state->mutex);
        currentState = state.get();
        currentQueue = state->queue;
    }
    // Linux thread names hold 15 bytes; the full label stays in logs.
    pthread_setname_np(pthread_self(), state->label.substr(0, 15).c_str());
    if (state->scheduling == Scheduling::background) {
        // A new thread may start in place of the one that made it; once
        // marked as background it lets that one go on first. Where the
        // policy cannot be set the queue runs as a normal one.
        sched_param parameters{};
        if (pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters) == 0) sched_yield();
    }
    while (true) {
        Task task;
        {
            std::unique_lock lock(state->mutex);
            state->wake.wait(lock, [&state] { return state->stopping || !state->tasks.empty(); });
            if (state->tasks.empty()) break;
            task = std::move(state->tasks.front());
            state->tasks.pop_front();
            ++state->running;
        }
        task();
        // The task is destroyed here, before the count says it is done.
        task = nullptr;
        std::lock_guard lock(state->mutex);
        --state->running;
    }
    state->ended.store(true);
}

}  // namespace brenmoor
