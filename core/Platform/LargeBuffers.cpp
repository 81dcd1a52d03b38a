#include "Platform/LargeBuffers.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

namespace brenmoor::LargeBuffers {

void adviseHugePages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t hugePage = hugePageBytes;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(hugePage - 1);
    if (data == nullptr || last <= first) return;
    // Only advice: a kernel without huge pages refuses, and nothing changes.
    static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
}

void* allocateBlock(std::size_t bytes) {
    if (!onWholeHugePages(bytes)) return std::malloc(bytes);
    const std::size_t rounded = wholeHugePageBytes(bytes);
    // aligned_alloc wants a multiple of the alignment; the block's tail
    // beyond `rounded` is never used.
    void* block = std::aligned_alloc(hugePageBytes, roundedToHugePages(rounded));
    adviseHugePages(block, rounded);
    return block;
}

}  // namespace brenmoor::LargeBuffers
