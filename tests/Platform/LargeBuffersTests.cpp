#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <numeric>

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
        if (onHugePage) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % LargeBuffers::hugePageBytes, 0u) << bytes;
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
