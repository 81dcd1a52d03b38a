#pragma once

#include <sys/types.h>

#include <filesystem>
#include <set>
#include <utility>

namespace brenmoor {

// The files a render's input consists of, by identity (device and inode),
// so that no spelling of a path and no link leads an output onto them: the
// script itself, or everything a project bundle holds, following its
// links wherever they lead (a library folder linked in from elsewhere).
class InputFiles {
public:
    explicit InputFiles(const std::filesystem::path& input);

    // Whether writing `output` would replace one of the files, or put a new
    // file into a folder of the bundle.
    bool takenBy(const std::filesystem::path& output) const;

private:
    using Identity = std::pair<dev_t, ino_t>;
    void addFolder(const std::filesystem::path& folder, const Identity& identity);

    std::set<Identity> files_;
    std::set<Identity> folders_;
};

}  // namespace brenmoor
