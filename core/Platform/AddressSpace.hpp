#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <optional>

namespace brenmoor {

// The process's address space as a limit ("ulimit -v") bounds it. Every
// mapping counts, also room only reserved: a thread's stack, and each heap
// glibc's malloc makes for threads ("arena", 64 MiB reserved at once).
namespace AddressSpace {

// The limit (RLIMIT_AS), none where there is none.
inline std::optional<std::uint64_t> limit() {
    rlimit bound{};
    if (getrlimit(RLIMIT_AS, &bound) != 0 || bound.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return static_cast<std::uint64_t>(bound.rlim_cur);
}

// What a thread made without a size of its own reserves for its stack:
// glibc takes the stack limit ("ulimit -s"), and 32 MiB where there is none.
inline std::uint64_t threadStackBytes() {
    rlimit bound{};
    if (getrlimit(RLIMIT_STACK, &bound) != 0 || bound.rlim_cur == RLIM_INFINITY) return std::uint64_t{32} << 20;
    return static_cast<std::uint64_t>(bound.rlim_cur);
}

}  // namespace AddressSpace

}  // namespace brenmoor
