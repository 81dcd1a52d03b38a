#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

// File-system reads shared by the library catalog, the copies and their status.
namespace LibraryFiles {

// The whole file when it is a regular one (a link to one included) and
// reads as UTF-8 text.
std::optional<std::string> readText(const std::filesystem::path& path);

// Sorted by last path component: code points of the normalized names, no
// case folding, stable.
void sortByName(std::vector<std::filesystem::path>& paths);

// The folder's direct entries (hidden ones included) that `keep` accepts,
// sorted by name; none when the folder cannot be listed.
template <typename Keep>
std::optional<std::vector<std::filesystem::path>> entries(const std::filesystem::path& folder, Keep keep) {
    std::vector<std::filesystem::path> kept;
    std::error_code failed;
    for (std::filesystem::directory_iterator it(folder, failed), end; !failed && it != end; it.increment(failed)) {
        if (keep(*it)) kept.push_back(it->path());
    }
    if (failed) return std::nullopt;
    sortByName(kept);
    return kept;
}

// Entries that are folders (following symbolic links); one whose kind
// cannot be read is left out.
bool isFolder(const std::filesystem::directory_entry& entry);

}  // namespace LibraryFiles

}  // namespace brenmoor
