#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace brenmoor {

// An in-memory image of a file or a folder tree, as documents are read and
// saved: a regular file with its bytes, or a folder with named children.
class FileWrapper {
public:
    static FileWrapper regularFile(std::string contents, std::string preferredFilename = {});
    static FileWrapper directory(std::map<std::string, FileWrapper> children = {});

    // Reads a file, or a folder with every file below it, at once. Items
    // that are neither (links, devices) are left out. Throws
    // DocumentFileError naming the path when something cannot be read.
    static FileWrapper read(const std::filesystem::path& path);

    bool isDirectory() const { return isDirectory_; }
    bool isRegularFile() const { return !isDirectory_; }
    // A regular file's bytes; absent for a folder.
    const std::optional<std::string>& regularFileContents() const { return contents_; }
    const std::map<std::string, FileWrapper>& fileWrappers() const { return children_; }
    const std::string& preferredFilename() const { return preferredFilename_; }

    // Adds under the child's preferred file name, replacing a child of that name.
    void addFileWrapper(FileWrapper child);
    void removeFileWrapper(const std::string& name);

    // Writes the image to disk. A file is replaced atomically. A folder is
    // created when missing and only the files whose bytes differ are
    // rewritten; what the image does not hold is left as it is on disk.
    // Throws DocumentFileError naming the path when a write fails.
    void write(const std::filesystem::path& path) const;

private:
    bool isDirectory_ = false;
    std::optional<std::string> contents_;
    std::map<std::string, FileWrapper> children_;
    std::string preferredFilename_;
};

}  // namespace brenmoor
