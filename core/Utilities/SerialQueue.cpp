#include "Utilities/SerialQueue.hpp"

#include <pthread.h>
#include <sched.h>

#include <future>

namespace brenmoor {

namespace {
thread_local SerialQueue* currentQueue = nullptr;
}

SerialQueue::SerialQueue(std::string label, Scheduling scheduling)
    : label_(std::move(label)), scheduling_(scheduling) {}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();
        } else {
            thread_.join();
        }
    }
}

void SerialQueue::startThread() {
    std::lock_guard lock(mutex_);
    startThreadLocked();
}

void SerialQueue::startThreadLocked() {
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
}

void SerialQueue::async(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        // Unless started early, the thread starts with the first task: many
        // queues never get one.
        startThreadLocked();
    }
    wake_.notify_one();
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

bool SerialQueue::isCurrent() const { return currentQueue == this; }

SerialQueue* SerialQueue::current() { return currentQueue; }

std::size_t SerialQueue::pendingCount() const {
    std::lock_guard lock(mutex_);
    return tasks_.size() + running_;
}

void SerialQueue::run() {
    currentQueue = this;
    // Linux thread names hold 15 bytes; the full label stays in logs.
    pthread_setname_np(pthread_self(), label_.substr(0, 15).c_str());
    if (scheduling_ == Scheduling::background) {
        // A new thread may start in place of the one that made it; once
        // marked as background it lets that one go on first. Where the
        // policy cannot be set the queue runs as a normal one.
        sched_param parameters{};
        if (pthread_setschedparam(pthread_self(), SCHED_BATCH, &parameters) == 0) sched_yield();
    }
    while (true) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            ++running_;
        }
        task();
        std::lock_guard lock(mutex_);
        --running_;
    }
}

}  // namespace brenmoor
