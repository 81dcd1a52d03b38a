#pragma once

#include <atomic>
#include <functional>

namespace brenmoor {

// A command whose long part may take minutes (the sampled section or
// projection of a large grid) in two halves: `work` runs on a worker and
// returns early once `stopped` is set; `finish` then places what it found,
// on the main thread.
struct CommandBackgroundPart {
    std::function<void(const std::atomic<bool>& stopped)> work;
    std::function<void()> finish;
};

}  // namespace brenmoor
