#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

#include "Platform/AddressSpace.hpp"

namespace brenmoor {

// What the window program takes of an address space that a limit ("ulimit
// -v") bounds. Without enough it cannot even make its threads: Qt's drawing
// then waits forever for a thread that never started, so a start without
// the room ends with a message instead. Without a limit nothing here applies.
struct WindowStartMemory {
    static constexpr std::uint64_t mebibyte = std::uint64_t{1} << 20;
    // Besides its threads' stacks, what the window maps while it shows a
    // design: its libraries (the graphics driver's compiler among them), two
    // heaps, the display's shared images and the 3D view's buffers, about
    // 480 MiB on 8 processors.
    static constexpr std::uint64_t baseBytes = 512 * mebibyte;
    // What each heap glibc makes for threads reserves.
    static constexpr std::uint64_t arenaBytes = 64 * mebibyte;

    std::optional<std::uint64_t> limit;
    unsigned processors = 1;
    std::uint64_t threadStackBytes = 8 * mebibyte;

    static WindowStartMemory ofThisProcess() {
        return {
            AddressSpace::limit(), std::max(1u, std::thread::hardware_concurrency()), AddressSpace::threadStackBytes()};
    }

    // The threads: the software graphics driver's, one per processor (at
    // most 32) for each of its two contexts, the worker pool's and Qt's
    // pool's, one per processor each, and some 16 more of the window's own.
    std::uint64_t threadCount() const { return 2 * std::min(processors, 32u) + 2 * std::uint64_t{processors} + 16; }
    std::uint64_t neededBytes() const { return baseBytes + threadCount() * threadStackBytes; }

    // The message for a limit that leaves less than the window needs, none
    // otherwise.
    std::optional<std::string> refusal() const {
        if (!limit || *limit >= neededBytes()) return std::nullopt;
        return "Error: Not enough memory for the window: its address space is limited to " +
               std::to_string(*limit / mebibyte) + " MiB (ulimit -v), and it needs at least " +
               std::to_string(neededBytes() / mebibyte) +
               " MiB. Raise the limit, or use 'brenmoorcad render <script.py>' to render without a window.\n";
    }

    // How many heaps malloc may make for threads: the arenas that fill half
    // the room the window's needs leave under the limit, 2 at least; none
    // where that is no fewer than glibc makes by itself (8 a processor).
    std::optional<int> arenaLimit() const {
        if (!limit) return std::nullopt;
        const std::uint64_t room = *limit > neededBytes() ? *limit - neededBytes() : 0;
        const std::uint64_t arenas = std::max<std::uint64_t>(2, room / (2 * arenaBytes));
        if (arenas >= 8 * std::uint64_t{processors}) return std::nullopt;
        return static_cast<int>(arenas);
    }

    // Whether the window may write `heapBytes` of its heap ahead and keep
    // that much freed room: not where the limit is near, leaving less room
    // than four times that beyond its needs.
    bool warmsHeap(std::uint64_t heapBytes) const { return !limit || *limit >= neededBytes() + 4 * heapBytes; }
};

}  // namespace brenmoor
