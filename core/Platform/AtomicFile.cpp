#include "Platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brenmoor::AtomicFile {

namespace {
std::string errorText(int code) { return std::strerror(code); }
}  // namespace

void write(const std::filesystem::path& target, std::string_view bytes) {
    auto folder = target.parent_path();
    if (folder.empty()) folder = ".";
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    int fd = mkstemp(pattern.data());
    if (fd < 0) {
        throw AtomicFileError("Could not write \"" + target.string() + "\": " + errorText(errno));
    }
    auto fail = [&](int code) {
        ::close(fd);
        ::unlink(pattern.c_str());
        throw AtomicFileError("Could not write \"" + target.string() + "\": " + errorText(code));
    };
    const char* data = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
    // Keep the permissions of the file being replaced; a new file gets the
    // usual 0666 less the umask rather than mkstemp's 0600.
    struct stat existing {};
    if (::stat(target.c_str(), &existing) == 0) {
        ::fchmod(fd, existing.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
    }
    if (::fsync(fd) != 0) fail(errno);
    if (::close(fd) != 0) {
        int code = errno;
        ::unlink(pattern.c_str());
        throw AtomicFileError("Could not write \"" + target.string() + "\": " + errorText(code));
    }
    if (::rename(pattern.c_str(), target.c_str()) != 0) {
        int code = errno;
        ::unlink(pattern.c_str());
        throw AtomicFileError("Could not write \"" + target.string() + "\": " + errorText(code));
    }
}

}  // namespace brenmoor::AtomicFile
