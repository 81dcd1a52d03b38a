#include "Document/ProjectFiles.hpp"

#include <system_error>

#include "Document/DocumentFileError.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileContents.hpp"

namespace fs = std::filesystem;

namespace brenmoor::ProjectFiles {

fs::path resolvedPath(const fs::path& path) {
    std::error_code error;
    auto absolute = fs::absolute(path, error);
    if (error) absolute = path;
    auto resolved = fs::weakly_canonical(absolute, error);
    return error ? absolute.lexically_normal() : resolved;
}

std::optional<std::string> relativePathUnder(const fs::path& file, const fs::path& root) {
    const auto filePath = file.string();
    const auto prefix = root.string() + "/";
    if (!filePath.starts_with(prefix) || filePath.size() == prefix.size()) return std::nullopt;
    return filePath.substr(prefix.size());
}

bool exists(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

void copyFile(const fs::path& source, const fs::path& target) {
    const auto bytes = readFileContents(source);
    if (!bytes) throw DocumentFileError::fileSystem("Could not read " + source.string() + ".");
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        throw DocumentFileError::fileSystem("Could not create the folder " + target.parent_path().string() + ": " +
                                            error.message() + ".");
    }
    try {
        AtomicFile::write(target, *bytes);
    } catch (const AtomicFileError& failure) {
        throw DocumentFileError::fileSystem(failure.description());
    }
}

bool hasContents(const fs::path& file, const std::string& bytes) {
    const auto contents = readFileContents(file);
    return contents && *contents == bytes;
}

}  // namespace brenmoor::ProjectFiles
