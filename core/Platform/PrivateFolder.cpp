/*
 * Makes folders with mode 0700, writes new files into the temporary ones, and checks cache folders
 * for their owner and write permissions. A temporary folder exists once its constructor returns
 * and is removed by its destructor, so paths from createFile are of use only while the object
 * lives. Its failures throw with the path and the system's message, while the cache functions
 * return false.
 */
#include "Platform/PrivateFolder.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Platform/FileDescriptor.hpp"

namespace brenmoor {
namespace {

[[noreturn]] void fail(const std::filesystem::path& path, int code) {
    throw PrivateFolderError("Could not write \"" + path.string() + "\": " + std::strerror(code));
}

bool isTrustedFolder(const std::filesystem::path& folder) {
    struct stat info {};
    // lstat describes a link itself, so a link to a folder fails the S_ISDIR test; mode 0755
    // passes the last test, 0775 does not.
    if (::lstat(folder.c_str(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

PrivateTemporaryFolder::PrivateTemporaryFolder(const std::filesystem::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) fail(pattern, errno);
    // mkdtemp has replaced the six X characters in place, so the pattern now holds the real name.
    path_ = pattern;
}

PrivateTemporaryFolder::PrivateTemporaryFolder(const std::filesystem::path& parent, const ExactName& exactName) {
    const auto folder = parent / exactName.name;
    if (::mkdir(folder.c_str(), 0700) != 0) fail(folder, errno);
    path_ = folder;
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path PrivateTemporaryFolder::createFile(const std::string& name, std::string_view bytes) {
    const auto file = path_ / name;
    FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.isOpen()) fail(file, errno);
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(file, errno);
        // A write may take fewer bytes than asked; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // Closed by hand because some file systems report a failed write only here.
    if (::close(fd.get()) != 0) {
        const int code = errno;
        static_cast<void>(fd.release());
        fail(file, code);
    }
    static_cast<void>(fd.release());
    return file;
}

namespace PrivateCacheFolder {

bool makeMissing(const std::filesystem::path& folder) {
    if (!folder.is_absolute()) return false;
    std::filesystem::path partial;
    for (const auto& piece : folder) {
        partial /= piece;
        // For "/a/b" this tries "/", "/a" and "/a/b". EEXIST also comes for a plain file, hence
        // the folder check at the end.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    std::error_code error;
    return std::filesystem::is_directory(folder, error);
}

bool prepare(const std::filesystem::path& folder) {
    return makeMissing(folder) && isTrustedFolder(folder.parent_path()) && isTrustedFolder(folder);
}

}  // namespace PrivateCacheFolder

}  // namespace brenmoor
