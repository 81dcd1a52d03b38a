#include "Platform/Pipe.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "Platform/SubprocessError.hpp"

namespace brenmoor {

Pipe Pipe::create() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw SubprocessError::fromErrno("Could not create a pipe", errno);
    return Pipe{FileDescriptor(ends[0]), FileDescriptor(ends[1])};
}

PipeDrainResult Pipe::drain(int fd, std::size_t limit, const std::function<void()>& onLimitExceeded) {
    PipeDrainResult result;
    std::vector<char> chunk(readSize);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (result.limitExceeded) continue;
        result.bytes.append(chunk.data(), static_cast<std::size_t>(n));
        if (result.bytes.size() > limit) {
            std::string().swap(result.bytes);
            result.limitExceeded = true;
            if (onLimitExceeded) onLimitExceeded();
        }
    }
    return result;
}

}  // namespace brenmoor
