#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

class PrivateFolderError : public BrenmoorError {
public:
    using BrenmoorError::BrenmoorError;
};

// A new folder that only its owner can enter (mkdtemp, mode 0700), removed
// with everything in it when the object goes. Files put there cannot be
// swapped or joined by another user's files, as they could in a shared /tmp.
class PrivateTemporaryFolder {
public:
    // Makes "<parent>/<prefix>XXXXXX"; throws PrivateFolderError.
    PrivateTemporaryFolder(const std::filesystem::path& parent, const std::string& prefix);
    // Makes "<parent>/<name>" exactly (mkdir, mode 0700): a folder or link
    // already there under that name is refused, never taken over; throws
    // PrivateFolderError.
    struct ExactName {
        std::string name;
    };
    PrivateTemporaryFolder(const std::filesystem::path& parent, const ExactName& exactName);
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Writes a new file (mode 0600) that must not exist yet, refusing to
    // follow a link; throws PrivateFolderError naming the file.
    std::filesystem::path createFile(const std::string& name, std::string_view bytes);

private:
    std::filesystem::path path_;
};

// A cache folder of this user: made (mode 0700, missing parents too) when
// absent, and trusted only when it and its parent are real folders (not
// links) owned by this user and writable by no one else.
namespace PrivateCacheFolder {
bool prepare(const std::filesystem::path& folder);
// Makes the folder and the missing folders above it, each with mode 0700;
// whether it is a folder now.
bool makeMissing(const std::filesystem::path& folder);
}  // namespace PrivateCacheFolder

}  // namespace brenmoor
