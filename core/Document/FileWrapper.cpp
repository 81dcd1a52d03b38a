/*
 * Loads a file or folder tree into memory and writes such a tree back. read() and write() both
 * recurse through folders, and the keys of the children map are the names used on disk. File
 * system failures met by the explicit checks surface as DocumentFileError.
 */
#include "Document/FileWrapper.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "Document/DocumentFileError.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileContents.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void failOn(const fs::path& path, const std::string& reason) {
    throw DocumentFileError::fileSystem("Could not read \"" + path.string() + "\": " + reason);
}

}  // namespace

FileWrapper FileWrapper::regularFile(std::string contents, std::string preferredFilename) {
    FileWrapper wrapper;
    wrapper.contents_ = std::move(contents);
    wrapper.preferredFilename_ = std::move(preferredFilename);
    return wrapper;
}

// The map keys are taken as the names; the children's own preferred names are not consulted.
FileWrapper FileWrapper::directory(std::map<std::string, FileWrapper> children) {
    FileWrapper wrapper;
    wrapper.isDirectory_ = true;
    wrapper.children_ = std::move(children);
    return wrapper;
}

FileWrapper FileWrapper::read(const fs::path& path) {
    std::error_code error;
    // Follows links, so the path asked for may itself be a link; the entries below it are tested
    // with symlink_status, which does not. A link back to a parent folder therefore cannot make
    // the recursion endless.
    auto status = fs::status(path, error);
    if (error) failOn(path, error.message());
    if (fs::is_directory(status)) {
        FileWrapper folder = directory();
        fs::directory_iterator entries(path, error);
        if (error) failOn(path, error.message());
        for (const auto& entry : entries) {
            auto kind = entry.symlink_status(error).type();
            if (error || (kind != fs::file_type::regular && kind != fs::file_type::directory)) continue;
            FileWrapper child = read(entry.path());
            // A folder comes back from read() without a name, and addFileWrapper() needs one as
            // its key.
            child.preferredFilename_ = entry.path().filename().string();
            folder.addFileWrapper(std::move(child));
        }
        return folder;
    }
    // Cleared so that a leftover code from an earlier call is not reported as the cause; if it is
    // still zero after the failure, the fixed text is used.
    errno = 0;
    auto contents = readFileContents(path);
    if (!contents) failOn(path, errno ? std::strerror(errno) : "Not a regular file");
    return regularFile(std::move(*contents), path.filename().string());
}

void FileWrapper::addFileWrapper(FileWrapper child) {
    // Copied out first, since the child is moved from in the same call that needs its name.
    std::string name = child.preferredFilename_;
    children_.insert_or_assign(std::move(name), std::move(child));
}

void FileWrapper::removeFileWrapper(const std::string& name) { children_.erase(name); }

void FileWrapper::write(const fs::path& path) const {
    if (!isDirectory_) {
        try {
            AtomicFile::write(path, contents_.value_or(""));
        } catch (const AtomicFileError& failure) {
            throw DocumentFileError::fileSystem(failure.description());
        }
        return;
    }
    std::error_code error;
    fs::create_directories(path, error);
    if (error) throw DocumentFileError::fileSystem("Could not write \"" + path.string() + "\": " + error.message());
    for (const auto& [name, child] : children_) {
        fs::path target = path / name;
        if (child.isRegularFile()) {
            // Files that did not change keep their bytes and their dates.
            auto onDisk = readFileContents(target);
            if (onDisk && *onDisk == child.contents_.value_or("")) continue;
        }
        // Subfolders always go through here, so the comparison of bytes is made again for each
        // file inside them.
        child.write(target);
    }
}

}  // namespace brenmoor
