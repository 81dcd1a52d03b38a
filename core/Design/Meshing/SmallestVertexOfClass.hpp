#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "Design/Meshing/DualContouring.hpp"
#include "Platform/LargeBuffers.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

// For every vertex 0 … count−1, the smallest vertex of its class (the
// vertices that `same(i, j)` joins, which `hash(i)` hashes alike), or itself
// when `keyed(i)` is false. Open addressing over vertex numbers: a flat table
// at most half full, probed linearly. Threads claim empty slots and lower the
// vertex a slot holds by compare-and-swap, so each class's slot ends with its
// smallest vertex whatever the order, and the result is the same on any
// number of threads. As a `LargeBuffers::Buffer` the result is not cleared
// on the calling thread first: the threads that fill it touch it first.
template <class Result = std::vector<std::uint32_t>, class Hash, class Same, class Keyed>
Result smallestVertexOfClass(std::size_t count, Hash hash, Same same, Keyed keyed) {
    constexpr std::uint32_t empty = std::numeric_limits<std::uint32_t>::max();
    BRENMOOR_CHECK(count < empty, "mesh: more vertices than 32-bit indices can address");
    constexpr std::size_t verticesPerRun = 4096;
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(2 * count, 16));
    const std::size_t mask = capacity - 1;
    auto slots = LargeBuffers::makeUncleared<std::uint32_t>(capacity);
    DualContouring::concurrentFill(slots.data(), capacity, [](std::size_t) { return empty; });
    // First each vertex's slot, then the vertex that slot ends with; the
    // second pass writes every entry.
    Result smallest;
    smallest.reserve(count);
    LargeBuffers::adviseHugePages(smallest.data(), count * sizeof(std::uint32_t));
    smallest.resize(count);
    // A loop that does not spread runs on one thread: no locked instruction is needed there.
    const bool concurrent = DualContouring::spreadsOverThreads(count, DualContouring::cheapConcurrentThreshold);
    DualContouring::concurrentForEachRun(
        count,
        [&](std::size_t begin, std::size_t end) {
            // Each vertex's slot is hashed and fetched a few vertices ahead
            // of its probe, so that the misses of the table overlap instead
            // of each waiting for the last.
            constexpr std::size_t ahead = 8;
            std::array<std::size_t, ahead> slotAhead;
            const auto fetch = [&](std::size_t i) {
                slotAhead[i % ahead] = hash(i) & mask;
                __builtin_prefetch(&slots[slotAhead[i % ahead]]);
            };
            for (std::size_t i = begin; i < std::min(end, begin + ahead); ++i) fetch(i);
            for (std::size_t i = begin; i < end; ++i) {
                std::size_t slot = slotAhead[i % ahead];
                if (i + ahead < end) fetch(i + ahead);
                if (!keyed(i)) continue;
                const auto vertex = static_cast<std::uint32_t>(i);
                std::uint32_t seen = std::atomic_ref<std::uint32_t>(slots[slot]).load(std::memory_order_relaxed);
                for (;;) {
                    if (seen != empty && !same(seen, vertex)) {
                        slot = (slot + 1) & mask;
                        seen = std::atomic_ref<std::uint32_t>(slots[slot]).load(std::memory_order_relaxed);
                    } else if (seen != empty && seen < vertex) {
                        break;
                    } else if (!concurrent) {
                        slots[slot] = vertex;
                        break;
                    } else if (std::atomic_ref<std::uint32_t>(slots[slot])
                                   .compare_exchange_weak(seen, vertex, std::memory_order_relaxed)) {
                        break;
                    }
                }
                smallest[i] = static_cast<std::uint32_t>(slot);
            }
        },
        verticesPerRun, DualContouring::cheapConcurrentThreshold);
    DualContouring::concurrentForEachRun(
        count,
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t i = begin; i < end; ++i) {
                smallest[i] = keyed(i) ? slots[smallest[i]] : static_cast<std::uint32_t>(i);
            }
        },
        verticesPerRun, DualContouring::cheapConcurrentThreshold);
    return smallest;
}

}  // namespace brenmoor
