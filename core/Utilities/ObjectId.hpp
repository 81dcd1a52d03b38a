#pragma once

#include <atomic>
#include <cstdint>

namespace brenmoor {

// A process-unique identity for model objects. Maps keyed "by object" use it
// instead of addresses, which the allocator reuses after an object is freed.
using ObjectId = std::uint64_t;

inline ObjectId nextObjectId() {
    static std::atomic<ObjectId> counter{0};
    return ++counter;
}

}  // namespace brenmoor
