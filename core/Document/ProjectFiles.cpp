#include "Document/ProjectFiles.hpp"

#include <random>
#include <system_error>

#include "Document/DocumentFileError.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileContents.hpp"
#include "Platform/Trash.hpp"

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

fs::path makeSiblingFolder(const fs::path& destination, std::string_view purpose) {
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Built by appending: GCC 12 takes a literal added to a temporary
        // string for an overlapping copy (-Wrestrict) at -O3.
        std::string name = ".";
        name += destination.filename().string();
        name += '.';
        name += purpose;
        name += '-';
        name += std::to_string(random());
        const auto candidate = destination.parent_path() / name;
        std::error_code error;
        if (fs::create_directory(candidate, error)) return candidate;
        if (error && error != std::errc::file_exists) {
            throw DocumentFileError::fileSystem("Could not create a folder beside " + destination.string() + ": " +
                                                error.message() + ".");
        }
    }
    throw DocumentFileError::fileSystem("Could not create a folder beside " + destination.string() + ".");
}

namespace {

// The text for the copy, standing at `copiedLink`, of the link at `link`
// below the folder `root`: a relative text that leads out of the folder
// leads to the same place from the copy's; any other text is kept, so that
// a link within the folder leads to the copy's own item.
fs::path copiedLinkText(const fs::path& text, const fs::path& link, const fs::path& root, const fs::path& copiedLink) {
    if (text.is_absolute()) return text;
    const auto leadsTo = (link.parent_path() / text).lexically_normal();
    if (leadsTo == root || relativePathUnder(leadsTo, root)) return text;
    if ((copiedLink.parent_path() / text).lexically_normal() == leadsTo) return text;
    return leadsTo.lexically_relative(copiedLink.parent_path());
}

void copyLink(const fs::path& link, const fs::path& root, const fs::path& to, const fs::path& copiedLink,
              std::error_code& error) {
    const auto text = fs::read_symlink(link, error);
    if (!error) fs::create_symlink(copiedLinkText(text, link, root, copiedLink), to, error);
}

// Copies `folder` (below `root`, the folder being copied) into `target`, its
// copy that will stand at `place`.
void copyFolderBelow(const fs::path& root, const fs::path& folder, const fs::path& target, const fs::path& place,
                     std::string_view skip) {
    const auto failed = [](const fs::path& item, const std::error_code& error) {
        return DocumentFileError::fileSystem("Could not copy " + item.string() + ": " + error.message() + ".");
    };
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) throw failed(folder, error);
    for (const auto& entry : entries) {
        const auto name = entry.path().filename().string();
        if ((!skip.empty() && name == skip) || AtomicFile::isTemporaryName(name)) continue;
        const auto to = target / name;
        switch (entry.symlink_status(error).type()) {
            case fs::file_type::symlink: copyLink(entry.path(), root, to, place / name, error); break;
            case fs::file_type::directory:
                // Made writable, filled, then given the source's mode: a
                // read-only folder could not take its own files otherwise.
                fs::create_directory(to, error);
                if (error) break;
                copyFolderBelow(root, entry.path(), to, place / name, {});
                fs::permissions(to, entry.status().permissions(), error);
                break;
            case fs::file_type::regular: fs::copy_file(entry.path(), to, error); break;
            default: continue;
        }
        if (error) throw failed(entry.path(), error);
    }
}

}  // namespace

void copyFolderContents(const fs::path& source, const fs::path& target, const fs::path& place, std::string_view skip) {
    copyFolderBelow(source, source, target, place, skip);
}

void moveIntoPlace(const fs::path& staging, const fs::path& destination) {
    std::optional<fs::path> old;
    if (ProjectFiles::exists(destination)) {
        try {
            old = Trash::moveAside(destination);
        } catch (const TrashError& failure) {
            throw DocumentFileError::fileSystem("Could not replace " + destination.string() + ": " +
                                                failure.description());
        }
    }
    std::error_code error;
    fs::rename(staging, destination, error);
    if (!error) return;
    if (old) {
        std::error_code restoreError;
        fs::rename(*old, destination, restoreError);
    }
    throw DocumentFileError::fileSystem("Could not move the folder to " + destination.string() + ": " +
                                        error.message() + ".");
}

}  // namespace brenmoor::ProjectFiles
