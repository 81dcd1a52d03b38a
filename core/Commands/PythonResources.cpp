/*
 * Finds the bundled Python modules by testing two places relative to the executable; the first
 * existing directory wins.
 */
#include "Commands/PythonResources.hpp"

#include <system_error>

namespace brenmoor::PythonResources {

std::optional<std::filesystem::path> folderFor(const std::filesystem::path& executable) {
    const auto bin = executable.parent_path();
    for (const auto& candidate : {bin / "python", bin / ".." / "share" / "brenmoorcad" / "python"}) {
        std::error_code missing;
        // The error code makes an unreadable candidate count as absent;
        // /opt/bin/../share/brenmoorcad/python comes back as /opt/share/brenmoorcad/python.
        if (std::filesystem::is_directory(candidate, missing)) return candidate.lexically_normal();
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> folder() {
    std::error_code unknown;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", unknown);
    if (unknown) return std::nullopt;
    return folderFor(executable);
}

}  // namespace brenmoor::PythonResources
