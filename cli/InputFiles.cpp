/*
 * Takes the identities of an input once, in the constructor, and compares output paths with them
 * later. The constructor records a single file, or walks a bundle through addFolder, which calls
 * itself for each subfolder; takenBy only reads the two sets filled there.
 */
#include "InputFiles.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "Document/ZurizireVEZV3Document.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

namespace fs = std::filesystem;

// The identity of what the path leads to, links followed.
std::optional<std::pair<dev_t, ino_t>> identityOf(const fs::path& path, bool* isFolder = nullptr) {
    struct stat info {};
    // On failure isFolder is left untouched, so callers start it at false.
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    if (isFolder) *isFolder = S_ISDIR(info.st_mode);
    return std::pair{info.st_dev, info.st_ino};
}

}  // namespace

InputFiles::InputFiles(const fs::path& input) {
    bool isFolder = false;
    const auto identity = identityOf(input, &isFolder);
    // An input that cannot be reached leaves both sets empty, and takenBy then answers false.
    if (!identity) return;
    if (isFolder && ZurizireVEZV3Document::isBundleURL(input)) {
        addFolder(input, *identity);
    } else {
        files_.insert(*identity);
    }
}

void InputFiles::addFolder(const fs::path& folder, const Identity& identity) {
    // A folder reached twice (a link back up the tree) is walked once.
    if (!folders_.insert(identity).second) return;
    const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
    // An unreadable folder stays in folders_, so outputs directly inside it still count as taken.
    if (!listing) return;
    while (const dirent* entry = ::readdir(listing.get())) {
        // A link may lead far: the walk stays stoppable.
        WorkStop::check();
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isFolder = false;
        const fs::path path = folder / name;
        const auto reached = identityOf(path, &isFolder);
        // A link whose target is gone has no identity to record.
        if (!reached) continue;
        if (isFolder) {
            addFolder(path, *reached);
        } else {
            files_.insert(*reached);
        }
    }
}

bool InputFiles::takenBy(const fs::path& output) const {
    if (const auto identity = identityOf(output); identity && files_.contains(*identity)) return true;
    // A bare name such as "out.stl" has an empty parent path, which stat would refuse.
    const fs::path folder = output.has_parent_path() ? output.parent_path() : fs::path(".");
    const auto folderIdentity = identityOf(folder);
    return folderIdentity && folders_.contains(*folderIdentity);
}

}  // namespace brenmoor
