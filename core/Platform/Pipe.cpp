/*
 * Makes close-on-exec pipes and reads one or two descriptors to their end under a byte limit. Both
 * ways of reading share a helper that holds one stream's buffer and limit state. A single stream
 * is read in a blocking loop, while a pair waits in poll and takes one read from each stream that
 * reports an event. That wait can also watch a third descriptor, whose event may start a deadline
 * for the streams still open.
 */
#include "Platform/Pipe.hpp"

#include <fcntl.h>
#include <poll.h>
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

namespace {

// One stream being read to its end under its limit.
class StreamDrain {
public:
    StreamDrain(int fd, std::size_t limit, const std::function<void()>& onLimitExceeded)
        : fd_(fd), limit_(limit), onLimitExceeded_(onLimitExceeded) {}

    // One read; false at the end of the stream (or on an error).
    bool readOnce(std::vector<char>& chunk) {
        const ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        // A signal that interrupts the read does not end the stream: true makes the caller try
        // again.
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false;
        // Tested before the append, so that the buffer stays empty once the limit is passed and
        // the callback below cannot run twice.
        if (result_.limitExceeded) return true;
        result_.bytes.append(chunk.data(), static_cast<std::size_t>(n));
        // With a limit of 10 and 8 bytes kept, a read of 2 more is accepted, while a read of 3
        // makes 11 and drops them all.
        if (result_.bytes.size() > limit_) {
            // Swapping with an empty string lets go of the memory, which clear() could keep as
            // capacity.
            std::string().swap(result_.bytes);
            result_.limitExceeded = true;
            if (onLimitExceeded_) onLimitExceeded_();
        }
        return true;
    }

    int fd() const { return fd_; }
    PipeDrainResult take() { return std::move(result_); }

private:
    int fd_;
    std::size_t limit_;
    // Held by reference, so the caller's function must outlive this object.
    const std::function<void()>& onLimitExceeded_;
    PipeDrainResult result_;
};

}  // namespace

PipeDrainResult Pipe::drain(int fd, std::size_t limit, const std::function<void()>& onLimitExceeded) {
    StreamDrain stream(fd, limit, onLimitExceeded);
    std::vector<char> chunk(readSize);
    while (stream.readOnce(chunk)) {
    }
    return stream.take();
}

std::pair<PipeDrainResult, PipeDrainResult> Pipe::drainTogether(int first, int second, std::size_t limit,
                                                                const std::function<void()>& onLimitExceeded,
                                                                int notice, const std::function<void()>& onNotice,
                                                                std::optional<std::chrono::milliseconds> afterNotice,
                                                                bool* leftOpen) {
    StreamDrain streams[] = {{first, limit, onLimitExceeded}, {second, limit, onLimitExceeded}};
    bool open[] = {true, true};
    bool watching = notice >= 0;
    std::vector<char> chunk(readSize);
    std::optional<std::chrono::steady_clock::time_point> deadline;
    while (open[0] || open[1]) {
        int timeout = -1;
        if (deadline) {
            // Rounded up: 0.4 ms left waits 1 ms, where rounding down would poll with 0 and spin
            // until the deadline.
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                if (leftOpen) *leftOpen = true;
                break;
            }
            timeout = static_cast<int>(left.count());
        }
        // The two streams, then the notice.
        pollfd watched[3];
        // Maps a poll slot to its source, since a closed stream takes no slot: with the first
        // stream closed, slot 0 stands for stream 1.
        std::size_t which[3];
        nfds_t count = 0;
        for (std::size_t i = 0; i < 2; ++i) {
            if (!open[i]) continue;
            watched[count] = {streams[i].fd(), POLLIN, 0};
            which[count++] = i;
        }
        if (watching) {
            watched[count] = {notice, POLLIN, 0};
            which[count++] = 2;
        }
        if (::poll(watched, count, timeout) < 0) {
            if (errno == EINTR) continue;
            // Without poll, each stream is read to its end in turn.
            for (std::size_t i = 0; i < 2; ++i) {
                while (open[i] && streams[i].readOnce(chunk)) {
                }
                open[i] = false;
            }
            break;
        }
        for (nfds_t k = 0; k < count; ++k) {
            if (watched[k].revents == 0) continue;
            if (which[k] == 2) {
                // Watched no longer, as a descriptor that stays readable would make each later
                // poll return at once.
                watching = false;
                if (onNotice) onNotice();
                if (afterNotice) deadline = std::chrono::steady_clock::now() + *afterNotice;
            } else if (!streams[which[k]].readOnce(chunk)) {
                // End of file shows as POLLHUP; the read then returns 0.
                open[which[k]] = false;
            }
        }
    }
    return {streams[0].take(), streams[1].take()};
}

}  // namespace brenmoor
