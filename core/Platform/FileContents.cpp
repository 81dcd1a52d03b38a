/*
 * Reads a regular file whole into a string through a descriptor that closes itself on every
 * return.
 */
#include "Platform/FileContents.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Platform/FileDescriptor.hpp"

namespace brenmoor {

std::optional<std::string> readFileContents(const std::filesystem::path& file) {
    // Without O_NONBLOCK, opening a FIFO would wait here for a writer, before fstat could reject
    // it.
    FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (!fd.isOpen() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    std::string contents;
    // Only a hint: the loop reads until end of file, whatever the size was.
    contents.reserve(static_cast<std::size_t>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        contents.append(chunk, static_cast<std::size_t>(n));
    }
    return contents;
}

}  // namespace brenmoor
