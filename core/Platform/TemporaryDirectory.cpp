#include "Platform/TemporaryDirectory.hpp"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace brenmoor::TemporaryDirectory {

void makeEnvironmentAbsolute() {
    const char* value = std::getenv("TMPDIR");
    if (!value || *value == '\0') return;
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

}  // namespace brenmoor::TemporaryDirectory
