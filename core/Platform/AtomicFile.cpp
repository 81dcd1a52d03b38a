#include "Platform/AtomicFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace brenmoor {

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target) : target_(std::move(target)) {
    auto folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    temporary_ = (folder / ("." + target_.filename().string() + ".XXXXXX")).string();
    fd_ = mkstemp(temporary_.data());
    if (fd_ < 0) {
        temporary_.clear();
        fail(errno);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

void AtomicFileWriter::fail(int code) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    throw AtomicFileError("Could not write \"" + target_.string() + "\": " + std::strerror(code));
}

void AtomicFileWriter::writeAt(std::uint64_t offset, std::string_view bytes) {
    if (fd_ < 0) fail(EBADF);
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::pwrite(fd_, data, left, static_cast<off_t>(offset));
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno);
        }
        data += n;
        offset += static_cast<std::uint64_t>(n);
        left -= static_cast<std::size_t>(n);
    }
}

void AtomicFileWriter::append(std::string_view bytes) {
    writeAt(size_, bytes);
    size_ += bytes.size();
}

void AtomicFileWriter::overwrite(std::uint64_t offset, std::string_view bytes) {
    if (offset + bytes.size() > size_) fail(EINVAL);
    writeAt(offset, bytes);
}

void AtomicFileWriter::truncate(std::uint64_t size) {
    if (fd_ < 0) fail(EBADF);
    if (size > size_ || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail(size > size_ ? EINVAL : errno);
    size_ = size;
}

void AtomicFileWriter::commit() {
    if (fd_ < 0) fail(EBADF);
    struct stat existing {};
    if (::stat(target_.c_str(), &existing) == 0) {
        ::fchmod(fd_, existing.st_mode & 07777);
    } else {
        mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd_, 0666 & ~mask);
    }
    if (::fsync(fd_) != 0) fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
    temporary_.clear();
}

namespace AtomicFile {

void write(const std::filesystem::path& target, std::string_view bytes) {
    AtomicFileWriter writer(target);
    writer.append(bytes);
    writer.commit();
}

}  // namespace AtomicFile

}  // namespace brenmoor
