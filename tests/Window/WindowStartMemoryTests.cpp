#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "Window/WindowStartMemory.hpp"

using namespace brenmoor;

namespace {

constexpr std::uint64_t mebibyte = WindowStartMemory::mebibyte;

}  // namespace

TEST(WindowStartMemoryTest, TheWindowNeedsItsBaseAndAStackForEachOfItsThreads) {
    struct Case {
        unsigned processors;
        std::uint64_t stackBytes;
        std::uint64_t threads;
        std::uint64_t needed;
    };
    const std::vector<Case> cases = {
        // 2 × 8 of the driver, 8 + 8 of the pools, 16 more.
        {8, 8 * mebibyte, 48, 512 * mebibyte + 48 * 8 * mebibyte},
        // The driver stops at 32 threads a context.
        {64, 8 * mebibyte, 2 * 32 + 2 * 64 + 16, 512 * mebibyte + 208 * 8 * mebibyte},
        {1, 2 * mebibyte, 20, 512 * mebibyte + 20 * 2 * mebibyte},
    };
    for (const auto& c : cases) {
        const WindowStartMemory memory{std::nullopt, c.processors, c.stackBytes};
        EXPECT_EQ(memory.threadCount(), c.threads) << c.processors;
        EXPECT_EQ(memory.neededBytes(), c.needed) << c.processors;
        EXPECT_FALSE(memory.refusal()) << "no limit, nothing to refuse";
    }
}

TEST(WindowStartMemoryTest, UnderALimitHeapsAndTheWarmHeapTakeOnlyTheRoomLeft) {
    struct Case {
        std::optional<std::uint64_t> limit;
        std::optional<int> arenas;
        bool warmsHeap;
    };
    // 8 processors with 8 MiB stacks need 896 MiB; glibc makes up to 64
    // heaps of 64 MiB; the warm heap keeps 64 MiB and wants four times that.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, true},
        {512 * mebibyte, 2, false},
        {1024 * mebibyte, 2, false},                                 // 128 MiB left: one heap's half, 2 at least
        {1152 * mebibyte, 2, true},                                  // 256 MiB left
        {2048 * mebibyte, 9, true},                                  // 1152 MiB left: 9 heaps in its half
        {896 * mebibyte + 64 * 128 * mebibyte, std::nullopt, true},  // room for glibc's own 64
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.value_or(0) / mebibyte);
        const WindowStartMemory memory{c.limit, 8, 8 * mebibyte};
        EXPECT_EQ(memory.arenaLimit(), c.arenas);
        EXPECT_EQ(memory.warmsHeap(64 * mebibyte), c.warmsHeap);
    }
}
