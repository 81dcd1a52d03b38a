#pragma once

#include <atomic>
#include <memory>

namespace brenmoor {

// Thrown by WorkStop::check when the work's stop was asked for. Not a
// std::exception: handlers that turn failures into messages let it pass.
struct WorkStopped {};

// Asks long work to stop, from any thread: the work's long loops call
// WorkStop::check() at their heads, which throws WorkStopped once the stop
// of the calling thread's work (or of the work it is part of) was asked
// for. A thread does a piece of work under WorkStop::Scope; work handed on
// to another thread takes WorkStop::current() along. Without a scope the
// check costs one load and never throws.
class WorkStop {
public:
    // `parent`: the stop of the work this one is part of, which stops it too.
    explicit WorkStop(std::shared_ptr<const WorkStop> parent = nullptr) : parent_(std::move(parent)) {}
    WorkStop(const WorkStop&) = delete;
    WorkStop& operator=(const WorkStop&) = delete;

    void request() { requested_.store(true, std::memory_order_relaxed); }
    bool isRequested() const;

    // The calling thread's stop for as long as the scope lives.
    class Scope {
    public:
        explicit Scope(std::shared_ptr<const WorkStop> stop);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        std::shared_ptr<const WorkStop> previous_;
    };

    // The calling thread's stop; null outside every scope.
    static std::shared_ptr<const WorkStop> current();
    // Throws WorkStopped when the calling thread's stop was asked for.
    static void check();

private:
    std::atomic<bool> requested_{false};
    const std::shared_ptr<const WorkStop> parent_;
};

}  // namespace brenmoor
