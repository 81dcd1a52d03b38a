#include "Platform/AtomicFile.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "Platform/FileDescriptor.hpp"

namespace brenmoor {

namespace {

// An existing target that is neither a regular file nor a symbolic link.
bool isSpecialFile(const std::filesystem::path& target) {
    struct stat info {};
    return ::lstat(target.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISLNK(info.st_mode) &&
           !S_ISDIR(info.st_mode);
}

// The temporary files of the writers under way, for removeTemporaryFiles.
std::mutex temporaryFilesMutex;
std::set<std::string>& temporaryFiles() {
    static std::set<std::string> files;
    return files;
}

// Unlinks and forgets a temporary file, under the lock that
// removeTemporaryFiles takes, so that no name is removed twice.
void removeTemporary(std::string& path) {
    if (path.empty()) return;
    std::lock_guard lock(temporaryFilesMutex);
    ::unlink(path.c_str());
    temporaryFiles().erase(path);
    path.clear();
}

constexpr std::string_view temporaryMark = ".brenmoor-";

// ".<name>.brenmoor-<pid>-XXXXXX": the process id, when `entry` is the
// temporary name of a writer of some target.
std::optional<pid_t> temporaryOwner(std::string_view entry) {
    const auto mark = entry.rfind(temporaryMark);
    if (!entry.starts_with('.') || mark == std::string_view::npos || mark <= 1) return std::nullopt;
    entry.remove_prefix(mark + temporaryMark.size());
    pid_t owner = 0;
    const auto [after, failure] = std::from_chars(entry.data(), entry.data() + entry.size(), owner);
    if (failure != std::errc() || owner <= 0 || after == entry.data()) return std::nullopt;
    const std::string_view rest(after, static_cast<std::size_t>(entry.data() + entry.size() - after));
    if (rest.size() != 7 || rest.front() != '-') return std::nullopt;
    return owner;
}

// ".<name>.brenmoor-<pid>-XXXXXX" for a target called `name` in `folder`,
// the name cut short (never inside a UTF-8 sequence) where the whole would
// be longer than the folder allows: a target whose own name is legal is
// always written.
std::string temporaryName(const std::filesystem::path& folder, std::string name) {
    const std::string suffix = std::string(temporaryMark) + std::to_string(::getpid()) + "-XXXXXX";
    const long allowed = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    const std::size_t longest = allowed > 0 ? static_cast<std::size_t>(allowed) : 255;
    if (1 + name.size() + suffix.size() > longest) {
        std::size_t keep = longest > 1 + suffix.size() ? longest - 1 - suffix.size() : 0;
        while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
        name.resize(std::min(keep, name.size()));
    }
    return "." + name + suffix;
}

// Removes the temporary files in `folder` that processes now gone left
// behind (a render killed at its rename), whatever target they were for:
// this user's regular files only; a process that may still live keeps its
// file.
void removeLeftoversOfDeadWriters(const std::filesystem::path& folder) {
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    if (!listing) return;
    const int descriptor = ::dirfd(listing.get());
    while (const dirent* entry = ::readdir(listing.get())) {
        const auto owner = temporaryOwner(entry->d_name);
        if (!owner || *owner == ::getpid()) continue;
        if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
        struct stat info {};
        if (::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid()) {
            continue;
        }
        ::unlinkat(descriptor, entry->d_name, 0);
    }
}

}  // namespace

void AtomicFileWriter::removeTemporaryFiles() {
    std::lock_guard lock(temporaryFilesMutex);
    for (const auto& path : temporaryFiles()) ::unlink(path.c_str());
    temporaryFiles().clear();
}

AtomicFileWriter::AtomicFileWriter(std::filesystem::path target, std::optional<unsigned> permissions)
    : target_(std::move(target)), permissions_(permissions) {
    if (isSpecialFile(target_)) {
        // Opened only on commit: opening a FIFO waits for its reader.
        inPlace_ = true;
        if (::access(target_.c_str(), W_OK) != 0) fail(errno);
        fd_ = ::memfd_create("brenmoor-output", MFD_CLOEXEC);
        if (fd_ < 0) fail(errno);
        return;
    }
    auto folder = target_.parent_path();
    if (folder.empty()) folder = ".";
    removeLeftoversOfDeadWriters(folder);
    temporary_ = (folder / temporaryName(folder, target_.filename().string())).string();
    int code = 0;
    {
        // Registered as it is made: an exit right after it still finds it.
        std::lock_guard lock(temporaryFilesMutex);
        fd_ = ::mkostemp(temporary_.data(), O_CLOEXEC);
        code = errno;
        if (fd_ >= 0) temporaryFiles().insert(temporary_);
    }
    if (fd_ < 0) {
        temporary_.clear();
        fail(code);
    }
}

AtomicFileWriter::~AtomicFileWriter() {
    if (fd_ >= 0) ::close(fd_);
    removeTemporary(temporary_);
}

void AtomicFileWriter::fail(int code) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    removeTemporary(temporary_);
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

namespace {

// How much a writer appends before it asks the kernel to start writing it
// out.
constexpr std::uint64_t writebackStep = std::uint64_t{4} << 20;

}  // namespace

void AtomicFileWriter::append(std::string_view bytes) {
    writeAt(size_, bytes);
    size_ += bytes.size();
    // The commit's fsync waits for every byte not yet on the disk: started
    // now, the disk writes a large file while the rest is produced, and the
    // fsync waits for the last few megabytes only (a 14 MB package's flush
    // is 30–45 ms on a virtual machine's disk). Only a hint: a failure here
    // shows at the fsync.
    if (size_ - writebackStarted_ >= writebackStep) {
        ::sync_file_range(fd_, static_cast<off_t>(writebackStarted_), static_cast<off_t>(size_ - writebackStarted_),
                          SYNC_FILE_RANGE_WRITE);
        writebackStarted_ = size_;
    }
}

void AtomicFileWriter::overwrite(std::uint64_t offset, std::string_view bytes) {
    if (offset + bytes.size() > size_) fail(EINVAL);
    writeAt(offset, bytes);
}

void AtomicFileWriter::truncate(std::uint64_t size) {
    if (fd_ < 0) fail(EBADF);
    if (size > size_ || ::ftruncate(fd_, static_cast<off_t>(size)) != 0) fail(size > size_ ? EINVAL : errno);
    size_ = size;
    writebackStarted_ = std::min(writebackStarted_, size_);
}

namespace {

constexpr int waitSliceMilliseconds = 20;

// Opens a target written in place without blocking: opening a FIFO for
// writing waits for a reader, and that wait must be one the caller can end.
FileDescriptor openInPlace(const std::filesystem::path& target, const std::function<void()>& whileWaiting) {
    for (;;) {
        FileDescriptor file(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (file.isOpen() || errno != ENXIO) return file;
        // A FIFO nobody reads yet waits; a socket, which gives the same
        // answer, never opens.
        struct stat info {};
        if (::stat(target.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
            errno = ENXIO;
            return file;
        }
        if (whileWaiting) whileWaiting();
        ::poll(nullptr, 0, waitSliceMilliseconds);
    }
}

// Writes all of `bytes`, waiting in short slices while the target takes no
// more (a full pipe).
void writeInPlace(int target, std::string_view bytes, const std::function<void()>& whileWaiting) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(target, bytes.data(), bytes.size());
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) throw std::system_error(errno, std::generic_category());
        if (whileWaiting) whileWaiting();
        pollfd ready{target, POLLOUT, 0};
        ::poll(&ready, 1, waitSliceMilliseconds);
    }
}

}  // namespace

void AtomicFileWriter::commitInPlace(const std::function<void()>& whileWaiting) {
    FileDescriptor target = openInPlace(target_, whileWaiting);
    if (!target.isOpen()) fail(errno);
    std::vector<char> chunk(65536);
    for (std::uint64_t offset = 0; offset < size_;) {
        const ssize_t got = ::pread(
            fd_, chunk.data(), std::min<std::uint64_t>(chunk.size(), size_ - offset), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail(got < 0 ? errno : EIO);
        try {
            writeInPlace(target.get(), std::string_view(chunk.data(), static_cast<std::size_t>(got)), whileWaiting);
        } catch (const std::system_error& failure) {
            fail(failure.code().value());
        }
        offset += static_cast<std::uint64_t>(got);
    }
    if (::close(target.release()) != 0) fail(errno);
    ::close(fd_);
    fd_ = -1;
}

void AtomicFileWriter::commit(const std::function<void()>& whileWaiting) {
    if (fd_ < 0) fail(EBADF);
    if (inPlace_) return commitInPlace(whileWaiting);
    struct stat existing {};
    if (permissions_) {
        ::fchmod(fd_, *permissions_ & 07777);
    } else if (::stat(target_.c_str(), &existing) == 0) {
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
    int code = 0;
    {
        std::lock_guard lock(temporaryFilesMutex);
        if (::rename(temporary_.c_str(), target_.c_str()) == 0) {
            temporaryFiles().erase(temporary_);
            temporary_.clear();
            return;
        }
        code = errno;
    }
    fail(code);
}

namespace AtomicFile {

void write(const std::filesystem::path& target, std::string_view bytes, std::optional<unsigned> permissions) {
    AtomicFileWriter writer(target, permissions);
    writer.append(bytes);
    writer.commit();
}

std::filesystem::path finalLinkTarget(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    // The kernel's own bound on a chain of links; a loop ends the same way.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error)) || error) return current;
        const auto next = std::filesystem::read_symlink(current, error);
        if (error) return current;
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    throw AtomicFileError("Could not write \"" + path.string() + "\": " + std::strerror(ELOOP));
}

void writeFollowingLinks(const std::filesystem::path& target, std::string_view bytes) {
    write(finalLinkTarget(target), bytes);
}

bool isTemporaryName(std::string_view name) { return temporaryOwner(name).has_value(); }

}  // namespace AtomicFile

}  // namespace brenmoor
