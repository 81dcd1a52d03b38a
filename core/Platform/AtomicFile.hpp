#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

class AtomicFileError : public BrenmoorError {
public:
    using BrenmoorError::BrenmoorError;
};

// Writes a whole file through a unique temporary file in the target folder
// that is renamed into place: a failed write never leaves a half file and
// never destroys the file that was there. `permissions`: the new file's
// mode whatever was there before; by default that of the file replaced.
namespace AtomicFile {
void write(const std::filesystem::path& target, std::string_view bytes,
           std::optional<unsigned> permissions = std::nullopt);
// The same for a file the user named, which may be a symbolic link: the
// file the link leads to takes the bytes (its temporary file beside it) and
// the link stays a link.
void writeFollowingLinks(const std::filesystem::path& target, std::string_view bytes);
// The path a chain of symbolic links at the end of `path` leads to (the
// path itself when it is no link); the folders above are not resolved.
std::filesystem::path finalLinkTarget(const std::filesystem::path& path);
// Whether a file name is one of the temporary names the writers give.
bool isTemporaryName(std::string_view name);
}  // namespace AtomicFile

// The same, for a file written in pieces: bytes go to the temporary file as
// they come (and may replace bytes written earlier), and the file takes the
// target's place only on commit(). A writer destroyed without commit removes
// its temporary file and leaves the target as it was. Every failure throws
// AtomicFileError naming the target.
//
// The temporary file, ".<target name>.brenmoor-<process id>-XXXXXX", names
// the process that wrote it: a writer removes the leftovers of processes
// that are gone (killed before they could) from its folder, whatever file
// they were for.
//
// Only a regular file (or a symbolic link, which is replaced while the file
// it points to stays as it was) is replaced. Any other existing target (a
// device, a FIFO, a socket) is written in place on commit() with ordinary
// writes, from a copy kept in memory until then: renaming over it would put
// a regular file where the device was.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::filesystem::path target, std::optional<unsigned> permissions = std::nullopt);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void append(std::string_view bytes);
    void overwrite(std::uint64_t offset, std::string_view bytes);
    void truncate(std::uint64_t size);
    std::uint64_t size() const { return size_; }

    // Removes the temporary file of every writer under way, for a process
    // that is about to end without running destructors (a second Ctrl-C).
    static void removeTemporaryFiles();

    // Keeps the permissions of the file being replaced (a new file gets
    // 0666 less the umask) unless the writer was given its own, flushes to
    // disk and renames into place. `whileWaiting` is called every few
    // milliseconds while a target written in place keeps the write waiting
    // (a FIFO without a reader, or one that reads no more); whatever it
    // throws gives the write up, leaving the target unwritten.
    void commit(const std::function<void()>& whileWaiting = {});

private:
    [[noreturn]] void fail(int code);
    void writeAt(std::uint64_t offset, std::string_view bytes);

    void commitInPlace(const std::function<void()>& whileWaiting);

    std::filesystem::path target_;
    std::string temporary_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
    // Bytes up to here are on their way to the disk already.
    std::uint64_t writebackStarted_ = 0;
    std::optional<unsigned> permissions_;
    bool inPlace_ = false;
};

}  // namespace brenmoor
