#include "Platform/TemporaryDirectory.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace brenmoor::TemporaryDirectory {

void makeEnvironmentAbsolute() {
    const char* value = std::getenv("TMPDIR");
    if (!value) return;
    // Set but empty means unset, for this program and every process it
    // starts (the standard library would take it for a folder called "").
    if (*value == '\0') {
        ::unsetenv("TMPDIR");
        return;
    }
    const std::filesystem::path folder(value);
    if (folder.is_absolute()) return;
    std::error_code error;
    const auto absolute = std::filesystem::absolute(folder, error);
    // Without a working directory there is nothing to resolve against: the
    // variable is dropped, so the system's folder is used.
    if (error) {
        ::unsetenv("TMPDIR");
        return;
    }
    ::setenv("TMPDIR", absolute.lexically_normal().c_str(), 1);
}

std::filesystem::path path() {
    const char* value = std::getenv("TMPDIR");
    if (!value) return std::filesystem::temp_directory_path();
    // An empty one means unset; the standard library would refuse it.
    if (*value == '\0') return P_tmpdir;
    const std::filesystem::path folder(value);
    std::error_code error;
    const auto status = std::filesystem::status(folder, error);
    if (error || !std::filesystem::is_directory(status)) {
        const int code = error ? error.value() : (std::filesystem::exists(status) ? ENOTDIR : ENOENT);
        throw TemporaryDirectoryError("The temporary folder TMPDIR names, \"" + folder.string() +
                                      "\", cannot be used: " + std::strerror(code));
    }
    return folder;
}

}  // namespace brenmoor::TemporaryDirectory
