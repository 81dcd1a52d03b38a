#pragma once

#include <malloc.h>

#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "Utilities/WorkerPool.hpp"

// Measuring helpers shared by the benchmarks.
namespace benchsupport {

// Resets the kernel's peak resident size to the current one. Freed heap is
// handed back first: pages an earlier run freed but kept would otherwise be
// reused without raising the resident size, and the next run's peak would
// read as nothing.
inline void resetPeakResident() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A line of /proc/self/status in bytes, such as "VmHWM".
inline double statusBytes(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key + ":", 0) == 0) return static_cast<double>(std::stoll(line.substr(key.size() + 1))) * 1024.0;
    }
    return 0;
}

// Runs `work` on a worker of its own pool, so the parallel passes inside it
// use exactly the pool's threads.
inline void onThreads(brenmoor::WorkerPool& pool, const std::function<void()>& work) {
    std::promise<void> done;
    pool.async([&] {
        work();
        done.set_value();
    });
    done.get_future().wait();
}

}  // namespace benchsupport
