#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Platform/WarmHeap.hpp"

using namespace brenmoor;

namespace {

constexpr std::size_t kb = std::size_t{1} << 10;
constexpr std::size_t mb = std::size_t{1} << 20;

// Whether every page of [data, data + bytes) is in memory, that is written
// before: a fresh page is not until its first write.
bool allResident(const void* data, std::size_t bytes) {
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(data) & ~(page - 1);
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(data) + bytes;
    std::vector<unsigned char> flags((end - begin + page - 1) / page);
    if (mincore(reinterpret_cast<void*>(begin), end - begin, flags.data()) != 0) return false;
    return std::all_of(flags.begin(), flags.end(), [](unsigned char flag) { return (flag & 1) != 0; });
}

}  // namespace

TEST(WarmHeap, LaterLargeBlocksOfTheCallingThreadAreAlreadyWritten) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator maps its large blocks itself";
#endif
    // Blocks of these sizes would otherwise be fresh mappings, each of whose
    // pages faults at its first write.
    ASSERT_EQ(WarmHeap::prepare(32 * mb).wait_for(std::chrono::minutes(1)), std::future_status::ready);
    for (const std::size_t bytes : {256 * kb, 5 * mb, 20 * mb}) {
        void* block = std::malloc(bytes);
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(allResident(block, bytes)) << bytes;
        std::free(block);
    }
}
