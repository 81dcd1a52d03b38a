#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

#include "Platform/LargeBuffers.hpp"

namespace brenmoor {

// A disjoint-set forest that threads unite in at once: a root is linked
// under the smaller of the two roots by compare-and-swap, finds halve the
// path. Parents only ever point to smaller numbers, so no cycle forms, and
// the sets do not depend on the order of the unions.
class ConcurrentDisjointSets {
public:
    explicit ConcurrentDisjointSets(std::size_t count) : parent_(LargeBuffers::makeVector<std::uint32_t>(count)) {
        std::iota(parent_.begin(), parent_.end(), std::uint32_t{0});
    }

    std::uint32_t find(std::uint32_t x) {
        for (;;) {
            std::uint32_t parent = link(x).load(std::memory_order_relaxed);
            if (parent == x) return x;
            const std::uint32_t grandparent = link(parent).load(std::memory_order_relaxed);
            if (grandparent != parent) link(x).compare_exchange_weak(parent, grandparent, std::memory_order_relaxed);
            x = grandparent;
        }
    }

    void unite(std::uint32_t a, std::uint32_t b) {
        for (;;) {
            a = find(a);
            b = find(b);
            if (a == b) return;
            if (a < b) std::swap(a, b);
            std::uint32_t expected = a;
            if (link(a).compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
        }
    }

    // Only once every union has finished: a root is its set's smallest member.
    bool isRoot(std::uint32_t x) const { return parent_[x] == x; }

private:
    std::atomic_ref<std::uint32_t> link(std::uint32_t x) { return std::atomic_ref<std::uint32_t>(parent_[x]); }

    std::vector<std::uint32_t> parent_;
};

}  // namespace brenmoor
