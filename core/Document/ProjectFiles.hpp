#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brenmoor {

// Path and copy steps shared by the services that move files into projects.
namespace ProjectFiles {

// Absolute, with ".", ".." and symbolic links resolved as far as the path exists.
std::filesystem::path resolvedPath(const std::filesystem::path& path);
// The path of `file` below `root` (both resolved), or nothing outside it.
std::optional<std::string> relativePathUnder(const std::filesystem::path& file, const std::filesystem::path& root);
// Whether anything (a dangling link included) stands at the path.
bool exists(const std::filesystem::path& path);
// Copies the bytes through a temporary file renamed into place, creating the
// target's folder. Throws DocumentFileError naming the file.
void copyFile(const std::filesystem::path& source, const std::filesystem::path& target);
// The file's bytes equal `bytes`.
bool hasContents(const std::filesystem::path& file, const std::string& bytes);

// A new, empty folder beside `destination` ("." + its name + "." + purpose
// and a random number), where a folder is built before it takes its place.
std::filesystem::path makeSiblingFolder(const std::filesystem::path& destination, std::string_view purpose);
// Copies the folder's contents into the existing folder `target`, which
// will then take the place `place` (a resolved path): folders, regular files
// (their bytes streamed, their permissions kept) and symbolic links as links.
// A link keeps its text unless the text is relative and leads out of the
// folder (a shared library folder beside the project): then it is rewritten
// to lead to the same place from `place`. Other items (devices, FIFOs) and
// the writers' temporary files are left out, as is `skip` at the top level.
// Throws DocumentFileError naming the item.
void copyFolderContents(const std::filesystem::path& source, const std::filesystem::path& target,
                        const std::filesystem::path& place, std::string_view skip = {});
// Puts the folder `staging` at `destination`. Whatever stood there goes to
// the trash (or beside it) first, and comes back when the move fails.
// Throws DocumentFileError.
void moveIntoPlace(const std::filesystem::path& staging, const std::filesystem::path& destination);

}  // namespace ProjectFiles

}  // namespace brenmoor
