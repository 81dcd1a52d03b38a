#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>

#include "Platform/ProcessTuning.hpp"

using namespace brenmoor;

namespace {

constexpr std::size_t kb = std::size_t{1} << 10;
constexpr std::size_t mb = std::size_t{1} << 20;

}  // namespace

// What the window relies on while it starts: once the room is back, later
// large blocks of the calling thread come out of that room, neither from a fresh mapping of their
// own nor from more heap. Whether their pages are still in memory is the
// kernel's to decide under load, so that is not asserted.
TEST(WarmHeap, LaterLargeBlocksOfTheCallingThreadComeFromThePreparedRoom) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator maps its large blocks itself";
#endif
    ASSERT_EQ(
        ProcessTuning::startWindow(std::nullopt, 32 * mb).wait_for(std::chrono::minutes(1)), std::future_status::ready);
    const struct mallinfo2 prepared = mallinfo2();
    EXPECT_GE(prepared.fordblks, 32 * mb);  // the room stays with the heap, not trimmed
    for (const std::size_t bytes : {256 * kb, 5 * mb, 20 * mb}) {
        void* block = std::malloc(bytes);
        ASSERT_NE(block, nullptr);
        const struct mallinfo2 taken = mallinfo2();
        EXPECT_EQ(taken.hblks, prepared.hblks) << bytes << " bytes came from a mapping of their own";
        EXPECT_EQ(taken.arena, prepared.arena) << bytes << " bytes grew the heap";
        std::free(block);
    }
}
