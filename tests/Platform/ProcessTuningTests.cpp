#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "Platform/ProcessTuning.hpp"

using namespace brenmoor;

namespace {

constexpr std::size_t workerBlockBytes = std::size_t{40} << 20;
constexpr std::size_t warmHeapBytes = std::size_t{8} << 20;
// Most of a worker's block, whatever the heap's own bookkeeping takes.
constexpr std::size_t mostOfABlock = workerBlockBytes / 4 * 3;

// Free bytes in every thread's heap, the room at their ends included.
std::size_t heapsFreeBytes() { return mallinfo2().fordblks; }

// A meshing worker's large block: taken, written and freed on a thread of
// its own. Answers the bytes mapped on their own while the block was held.
std::size_t workerTakesAndFreesABlock() {
    std::size_t mapped = 0;
    std::thread([&mapped] {
        char* block = static_cast<char*>(std::malloc(workerBlockBytes));
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, workerBlockBytes);
        mapped = mallinfo2().hblkhd;
        std::free(block);
    }).join();
    return mapped;
}

}  // namespace

// The start's thresholds hold for every thread's heap, not only the main
// thread's: what a worker frees while the window starts stays with it. Once
// the start is over, the worker's next large block hands that back, and
// later ones are mapped on their own and gone once freed.
TEST(ProcessTuning, WhatAThreadsHeapKeptWhileTheWindowStartedIsHandedBackAfterIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator has its own heaps";
#endif
    ASSERT_EQ(ProcessTuning::startWindow(std::nullopt, warmHeapBytes).wait_for(std::chrono::minutes(1)),
              std::future_status::ready);
    const std::size_t keptBefore = heapsFreeBytes();
    const std::size_t mappedBefore = mallinfo2().hblkhd;
    EXPECT_LT(workerTakesAndFreesABlock(), mappedBefore + workerBlockBytes) << "came from the worker's heap";
    const std::size_t keptWhileStarting = heapsFreeBytes();
    EXPECT_GE(keptWhileStarting, keptBefore + mostOfABlock);

    ProcessTuning::endWindowStart();
    workerTakesAndFreesABlock();
    EXPECT_LE(heapsFreeBytes() + mostOfABlock, keptWhileStarting);
    const std::size_t mappedAfter = mallinfo2().hblkhd;
    EXPECT_GE(workerTakesAndFreesABlock(), mappedAfter + workerBlockBytes) << "mapped on its own";
    EXPECT_EQ(mallinfo2().hblkhd, mappedAfter);
}

// CHOLMOD's regions run on the calling thread, unless the user sized the
// runtime's teams.
TEST(ProcessTuning, OpenMPTeamsAreHeldToTheCallingThreadUnlessTheUserSizedThem) {
    using Variables = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* set;
        Variables expected;
    } cases[] = {
        {nullptr, {{"OMP_THREAD_LIMIT", "1"}}},
        {"OMP_WAIT_POLICY", {{"OMP_THREAD_LIMIT", "1"}}},
        {"OMP_THREAD_LIMIT", {}},
        {"OMP_NUM_THREADS", {}},
        {"OMP_DYNAMIC", {}},
    };
    for (const auto& c : cases) {
        const auto isSet = [&](const char* name) { return c.set && std::strcmp(name, c.set) == 0; };
        EXPECT_EQ(ProcessTuning::openMPVariables(isSet), c.expected) << (c.set ? c.set : "nothing set");
    }
    EXPECT_GE(ProcessTuning::allowedProcessorCount(), 1u);
}

// The render's heaps are advised for huge pages, added to the tunables the
// user set, unless the user chose that tunable either way.
TEST(ProcessTuning, TheRenderAsksForHugePagesUnlessTheUserChose) {
    using Variables = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* tunables;
        Variables expected;
    } cases[] = {
        {nullptr, {{"GLIBC_TUNABLES", "glibc.malloc.hugetlb=1"}}},
        {"", {{"GLIBC_TUNABLES", "glibc.malloc.hugetlb=1"}}},
        {"glibc.malloc.arena_max=2", {{"GLIBC_TUNABLES", "glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"}}},
        {"glibc.malloc.hugetlb=0", {}},
        {"glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", {}},
    };
    for (const auto& c : cases) {
        const auto valueOf = [&](const char* name) -> const char* {
            return std::strcmp(name, "GLIBC_TUNABLES") == 0 ? c.tunables : nullptr;
        };
        EXPECT_EQ(ProcessTuning::renderVariables(valueOf), c.expected) << (c.tunables ? c.tunables : "unset");
    }
}
