#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "Design/Meshing/DualContouring.hpp"
#include "Platform/LargeBuffers.hpp"

namespace brenmoor {

// A disjoint-set forest that threads unite in at once: a root is linked
// under the smaller of the two roots by compare-and-swap, finds halve the
// path with plain stores. Parents only ever point to smaller numbers, so no
// cycle forms, and the sets do not depend on the order of the unions.
class ConcurrentDisjointSets {
public:
    explicit ConcurrentDisjointSets(std::size_t count) : parent_(LargeBuffers::makeUncleared<std::uint32_t>(count)) {
        DualContouring::concurrentFill(
            parent_.data(), count, [](std::size_t i) { return static_cast<std::uint32_t>(i); });
    }

    // With `Concurrent` false the caller promises that no other thread
    // works on the forest meanwhile: plain loads and stores, no locked
    // instruction, which would cost more than a small mesh's whole tally.
    template <bool Concurrent = true>
    std::uint32_t find(std::uint32_t x) {
        for (;;) {
            std::uint32_t parent = load<Concurrent>(x);
            if (parent == x) return x;
            const std::uint32_t grandparent = load<Concurrent>(parent);
            // A plain store suffices: x is no root, so only halvings write
            // its parent, and each writes an ancestor of x. One that lands
            // late leaves a shorter path than it could, never a wrong one.
            if (grandparent != parent) store<Concurrent>(x, grandparent);
            x = grandparent;
        }
    }

    template <bool Concurrent = true>
    void unite(std::uint32_t a, std::uint32_t b) {
        for (;;) {
            a = find<Concurrent>(a);
            b = find<Concurrent>(b);
            if (a == b) return;
            if (a < b) std::swap(a, b);
            if constexpr (!Concurrent) {
                parent_[a] = b;
                return;
            }
            std::uint32_t expected = a;
            if (link(a).compare_exchange_strong(expected, b, std::memory_order_relaxed)) return;
        }
    }

    // Only once every union has finished: a root is its set's smallest member.
    bool isRoot(std::uint32_t x) const { return parent_[x] == x; }

private:
    std::atomic_ref<std::uint32_t> link(std::uint32_t x) { return std::atomic_ref<std::uint32_t>(parent_[x]); }

    template <bool Concurrent>
    std::uint32_t load(std::uint32_t x) {
        if constexpr (Concurrent) return link(x).load(std::memory_order_relaxed);
        return parent_[x];
    }

    template <bool Concurrent>
    void store(std::uint32_t x, std::uint32_t parent) {
        if constexpr (Concurrent) {
            link(x).store(parent, std::memory_order_relaxed);
        } else {
            parent_[x] = parent;
        }
    }

    LargeBuffers::Buffer<std::uint32_t> parent_;
};

}  // namespace brenmoor
