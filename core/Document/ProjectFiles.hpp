#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace ProjectFiles

}  // namespace brenmoor
