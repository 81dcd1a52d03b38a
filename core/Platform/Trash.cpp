#include "Platform/Trash.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <system_error>

#include "Platform/FileDescriptor.hpp"
#include "Platform/PrivateFolder.hpp"

namespace brenmoor::Trash {

namespace fs = std::filesystem;

namespace {

// Renames without replacing anything at `to`; errno on failure.
bool renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the flag: the check and the rename are two steps.
    struct stat info {};
    if (::lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// The folder, made when missing, and only the user's.
bool makePrivateFolders(const fs::path& folder) {
    struct stat info {};
    return PrivateCacheFolder::makeMissing(folder) && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid();
}

std::optional<fs::path> homeTrash() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') return fs::path(data) / "Trash";
    if (const char* home = std::getenv("HOME"); home && *home == '/') {
        return fs::path(home) / ".local" / "share" / "Trash";
    }
    return std::nullopt;
}

// The trash info file's "Path=" value: bytes outside the unreserved set
// and "/" as %XX.
std::string escapedTrashPath(const std::string& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string escaped;
    for (const unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("-._~/", c) != nullptr) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    return escaped;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeInfo(const fs::path& info, const std::string& pathValue) {
    FileDescriptor file(::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.isOpen()) return false;
    const std::string text =
        "[Trash Info]\nPath=" + escapedTrashPath(pathValue) + "\nDeletionDate=" + deletionDate() + "\n";
    const bool written = ::write(file.get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (!written) ::unlink(info.c_str());
    return written;
}

// Moves the item into the trash folder: an info file reserves the name
// first, as the trash's other users expect. None, with errno, when it
// cannot (EXDEV: the trash is on another file system).
std::optional<fs::path> moveIntoTrash(const fs::path& item, const fs::path& trash, const std::string& pathValue) {
    if (!makePrivateFolders(trash / "files") || !makePrivateFolders(trash / "info")) return std::nullopt;
    const auto name = item.filename().string();
    for (int n = 1; n < 10000; ++n) {
        const auto candidate = n == 1 ? name : name + "." + std::to_string(n);
        const auto info = trash / "info" / (candidate + ".trashinfo");
        if (!writeInfo(info, pathValue)) {
            if (errno == EEXIST) continue;
            return std::nullopt;
        }
        const auto target = trash / "files" / candidate;
        if (renameNoReplace(item, target)) return target;
        const int code = errno;
        ::unlink(info.c_str());
        errno = code;
        if (code != EEXIST) return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// The top folder of the file system that holds `path`.
fs::path fileSystemTop(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    fs::path top = path;
    while (top.has_parent_path() && top.parent_path() != top) {
        struct stat above {};
        if (::stat(top.parent_path().c_str(), &above) != 0 || above.st_dev != info.st_dev) break;
        top = top.parent_path();
    }
    return top;
}

// "$topdir/.Trash-$uid", for an item on another file system than the home trash.
std::optional<fs::path> moveIntoTopFolderTrash(const fs::path& item) {
    // The system's own root gets no trash folder: the item goes beside itself.
    const auto top = fileSystemTop(item.parent_path());
    if (top.empty() || top == top.root_path()) return std::nullopt;
    const auto trash = top / (".Trash-" + std::to_string(::geteuid()));
    const auto relative = item.lexically_relative(top);
    if (relative.empty()) return std::nullopt;
    return moveIntoTrash(item, trash, relative.string());
}

fs::path moveBeside(const fs::path& item) {
    for (int n = 1; n < 10000; ++n) {
        fs::path candidate = item;
        // In two pieces: GCC 12 takes a literal added to a temporary string
        // for an overlapping copy (-Wrestrict) at -O3.
        candidate += "~";
        candidate += std::to_string(n);
        if (renameNoReplace(item, candidate)) return candidate;
        if (errno != EEXIST) break;
    }
    throw TrashError("Could not move \"" + item.string() + "\" aside: " + std::strerror(errno));
}

}  // namespace

fs::path moveAside(const fs::path& item) {
    std::error_code error;
    auto absolute = fs::absolute(item, error);
    if (error) absolute = item;
    // The item itself, never what a link at its place leads to.
    absolute = absolute.parent_path().lexically_normal() / absolute.filename();
    if (const auto trash = homeTrash()) {
        if (const auto moved = moveIntoTrash(absolute, *trash, absolute.string())) return *moved;
        if (errno == EXDEV) {
            if (const auto moved = moveIntoTopFolderTrash(absolute)) return *moved;
        }
    }
    return moveBeside(absolute);
}

}  // namespace brenmoor::Trash
