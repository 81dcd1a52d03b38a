#include <gtest/gtest.h>

#include <cstdint>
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
