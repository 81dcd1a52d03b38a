#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "Platform/FileDescriptor.hpp"

namespace brenmoor {

// What a drained pipe gave: the bytes kept, and whether the stream passed
// its limit (its bytes are then dropped).
struct PipeDrainResult {
    std::string bytes;
    bool limitExceeded = false;
};

// A pipe whose two ends are closed on exec, so that no child started by
// another thread inherits them by accident.
struct Pipe {
    FileDescriptor readEnd;
    FileDescriptor writeEnd;

    // Throws SubprocessError when the system has no descriptors left.
    static Pipe create();

    // Bytes read per call of read(2).
    static constexpr std::size_t readSize = 65536;

    // Reads `fd` until end of file, blocking the calling thread. A stream
    // may hold exactly `limit` bytes; one more empties the buffer, calls
    // `onLimitExceeded` once and drops everything read afterwards, still
    // reading to the end so that the writer never blocks on a full pipe.
    static PipeDrainResult drain(int fd, std::size_t limit, const std::function<void()>& onLimitExceeded);
    // Both pipes read to their ends on the calling thread, each as drain
    // reads one (the same limit for each), so that a writer filling one
    // never blocks while the other is read. When `notice` (a descriptor, or
    // -1) becomes readable, `onNotice` runs once and the reading goes on,
    // for at most `afterNotice` when one is given: a stream still open then
    // is left unread and `*leftOpen` (when given) set.
    static std::pair<PipeDrainResult, PipeDrainResult> drainTogether(
        int first, int second, std::size_t limit, const std::function<void()>& onLimitExceeded, int notice = -1,
        const std::function<void()>& onNotice = {}, std::optional<std::chrono::milliseconds> afterNotice = std::nullopt,
        bool* leftOpen = nullptr);
};

}  // namespace brenmoor
