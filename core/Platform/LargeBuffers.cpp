#include "Platform/LargeBuffers.hpp"

#include <sys/mman.h>
#include <unistd.h>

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

PageRange pagesHolding(std::uintptr_t begin, std::size_t bytes, std::size_t pageBytes) {
    if (bytes == 0) return {};
    const std::uintptr_t mask = ~(static_cast<std::uintptr_t>(pageBytes) - 1);
    return {begin & mask, ((begin + bytes - 1) & mask) + pageBytes};
}

bool prefault(const void* data, std::size_t bytes) {
// Older C libraries lack the name; older kernels refuse the advice.
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    if (data == nullptr || bytes < prefaultFrom) return false;
    static const auto pageBytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Pages that hold part of the range are mapped, so the whole of them
    // can be backed; populating leaves their contents unchanged.
    const PageRange pages = pagesHolding(reinterpret_cast<std::uintptr_t>(data), bytes, pageBytes);
    return madvise(reinterpret_cast<void*>(pages.first), pages.last - pages.first, MADV_POPULATE_WRITE) == 0;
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
