#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "Platform/LargeBuffers.hpp"

using namespace brenmoor;

TEST(LargeBuffers, GrowingPastAHugePageKeepsTheValuesOnHugePages) {
    // Small blocks come from the ordinary heap, large ones start on a huge
    // page; a buffer that grows from one to the other moves its values along.
    LargeBuffers::Buffer<std::uint32_t> values = LargeBuffers::makeUncleared<std::uint32_t>(1000);
    std::iota(values.begin(), values.end(), 0u);
    for (const std::size_t count : {std::size_t{1} << 20, std::size_t{3} << 20}) {
        values.resize(count);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(values.data()) % LargeBuffers::hugePageBytes, 0u) << count;
        for (std::uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(values[i], i) << count;
        values.back() = 7;
        EXPECT_EQ(values.back(), 7u);
    }
    values.resize(10);
    values.shrink_to_fit();
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(values[i], i);
}

TEST(LargeBuffers, BlocksRoundUpToWholeHugePagesOnlyWhereThatAddsLittle) {
    constexpr std::size_t mb = std::size_t{1} << 20;
    const std::size_t cases[][2] = {
        {2 * mb, 2 * mb},          // whole already
        {2 * mb + 1, 2 * mb + 1},  // a second huge page would nearly double it
        {127 * mb, 128 * mb},      // a sixty-fourth or less is added
        {15 * mb, 15 * mb},        // more than a sixty-fourth would be
    };
    for (const auto& [bytes, taken] : cases) EXPECT_EQ(LargeBuffers::wholeHugePageBytes(bytes), taken) << bytes;
}

TEST(LargeBuffers, BlocksForACLibraryStartOnAHugePageFromTwoMegabytesAndAreFreed) {
    constexpr std::size_t mb = std::size_t{1} << 20;
    const struct {
        std::size_t bytes;
        bool onHugePage;
    } cases[] = {{100, false}, {2 * mb - 8, false}, {2 * mb, true}, {5 * mb + 3, true}};
    for (const auto& [bytes, onHugePage] : cases) {
        auto* block = static_cast<unsigned char*>(LargeBuffers::allocateBlock(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        if (onHugePage) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % LargeBuffers::hugePageBytes, 0u) << bytes;
        }
        block[0] = 1;
        block[bytes - 1] = 2;
        EXPECT_EQ(block[0] + block[bytes - 1], 3) << bytes;
        std::free(block);
    }
}

TEST(LargeBuffers, ReservedRoomOfLargeBuffersFillsWholeHugePages) {
    constexpr std::size_t doublesPerHugePage = LargeBuffers::hugePageBytes / sizeof(double);
    const struct {
        std::size_t count;
        std::size_t capacity;
    } cases[] = {
        {1000, 1000},                                          // small: as asked
        {doublesPerHugePage, doublesPerHugePage},              // one whole huge page
        {doublesPerHugePage + 1, 2 * doublesPerHugePage},      // a little more: the next one whole
        {5 * doublesPerHugePage / 2, 3 * doublesPerHugePage},  // two and a half: three
    };
    for (const auto& [count, capacity] : cases) {
        LargeBuffers::Buffer<double> buffer;
        LargeBuffers::reserveWhole(buffer, count);
        EXPECT_EQ(buffer.capacity(), capacity) << count;
    }

    // A copy takes such room too, and holds the same values.
    LargeBuffers::Buffer<double> from(doublesPerHugePage + 5, 0.5), copy{1.0};
    from.back() = 2;
    LargeBuffers::assignWhole(copy, from);
    EXPECT_EQ(copy, from);
    EXPECT_EQ(copy.capacity(), 2 * doublesPerHugePage);
}

TEST(LargeBuffers, PagesHoldingARangeCoverEveryByteOfIt) {
    constexpr std::size_t page = 4096;
    const struct {
        std::uintptr_t begin;
        std::size_t bytes;
        std::uintptr_t first;
        std::uintptr_t last;
    } cases[] = {
        {0x10000, 0, 0, 0},                          // empty: no pages
        {0x10000, page, 0x10000, 0x11000},           // exactly one page
        {0x10000, 1, 0x10000, 0x11000},              // one byte still needs its page
        {0x10fff, 2, 0x10000, 0x12000},              // two bytes across a page boundary
        {0x10010, 3 * page, 0x10000, 0x14000},       // unaligned start spills into a fourth page
        {0x10010, 3 * page - 16, 0x10000, 0x13000},  // ... unless it ends on a boundary
    };
    for (const auto& [begin, bytes, first, last] : cases) {
        const auto pages = LargeBuffers::pagesHolding(begin, bytes, page);
        EXPECT_EQ(pages.first, first) << std::hex << begin << " " << bytes;
        EXPECT_EQ(pages.last, last) << std::hex << begin << " " << bytes;
    }
}

TEST(LargeBuffers, PrefaultBacksTheRangeAndKeepsItsContents) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t bytes = 64 * page + LargeBuffers::prefaultFrom;
    void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mapping, MAP_FAILED);
    auto* data = static_cast<unsigned char*>(mapping);
    const std::size_t pages = bytes / page;
    auto resident = [&] {
        std::vector<unsigned char> state(pages);
        EXPECT_EQ(mincore(mapping, bytes, state.data()), 0);
        std::size_t count = 0;
        for (unsigned char s : state) count += s & 1;
        return count;
    };
    data[3 * page + 5] = 42;
    ASSERT_EQ(resident(), 1u);

    // Small ranges and no range are left alone.
    EXPECT_FALSE(LargeBuffers::prefault(data, LargeBuffers::prefaultFrom - 1));
    EXPECT_FALSE(LargeBuffers::prefault(nullptr, bytes));
    EXPECT_EQ(resident(), 1u);

    // From an unaligned start to the end; a kernel without the advice
    // declines, and the pages come on first write as before.
    const bool backed = LargeBuffers::prefault(data + 10, bytes - 10);
    EXPECT_EQ(resident(), backed ? pages : 1u);
    EXPECT_EQ(data[3 * page + 5], 42);
    EXPECT_EQ(data[bytes - 1], 0);
    munmap(mapping, bytes);
}

TEST(LargeBuffers, RoomReservedToFillKeepsTheValuesAndGrowsOnlyWhenShort) {
    const struct {
        std::size_t count;
        std::size_t room;
        std::size_t atLeast;
        bool moves;
    } cases[] = {
        {2, 0, 4, false},            // already room: nothing changes
        {100000, 0, 100000, true},   // grows to the count
        {10, 300000, 300000, true},  // or to the room asked beyond it
        {300000, 10, 300000, true},  // the count wins over a smaller room
    };
    for (const auto& [count, room, atLeast, moves] : cases) {
        std::vector<int> values{7, 8, 9};
        values.reserve(4);
        const int* before = values.data();
        LargeBuffers::reserveToFill(values, count, room);
        EXPECT_GE(values.capacity(), atLeast) << count << " " << room;
        EXPECT_EQ(values.data() != before, moves) << count << " " << room;
        EXPECT_EQ(values, (std::vector<int>{7, 8, 9})) << count << " " << room;
    }
}
