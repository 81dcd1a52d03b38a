#pragma once

#include <cstdint>
#include <filesystem>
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
// never destroys the file that was there.
namespace AtomicFile {
void write(const std::filesystem::path& target, std::string_view bytes);
}

// The same, for a file written in pieces: bytes go to the temporary file as
// they come (and may replace bytes written earlier), and the file takes the
// target's place only on commit(). A writer destroyed without commit removes
// its temporary file and leaves the target as it was. Every failure throws
// AtomicFileError naming the target.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::filesystem::path target);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void append(std::string_view bytes);
    void overwrite(std::uint64_t offset, std::string_view bytes);
    void truncate(std::uint64_t size);
    std::uint64_t size() const { return size_; }

    // Keeps the permissions of the file being replaced (a new file gets
    // 0666 less the umask), flushes to disk and renames into place.
    void commit();

private:
    [[noreturn]] void fail(int code);
    void writeAt(std::uint64_t offset, std::string_view bytes);

    std::filesystem::path target_;
    std::string temporary_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace brenmoor
