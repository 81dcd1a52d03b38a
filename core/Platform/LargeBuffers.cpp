#include "Platform/LargeBuffers.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace brenmoor::LargeBuffers {

void adviseHugePages(const void* data, std::size_t bytes) {
    constexpr std::uintptr_t hugePage = std::uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (begin + hugePage - 1) & ~(hugePage - 1);
    const std::uintptr_t last = (begin + bytes) & ~(hugePage - 1);
    if (data == nullptr || last <= first) return;
    // Only advice: a kernel without huge pages refuses, and nothing changes.
    static_cast<void>(madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
}

}  // namespace brenmoor::LargeBuffers
