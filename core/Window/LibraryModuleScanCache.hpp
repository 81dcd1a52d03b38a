#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "ComponentLibrary/ScannedLibraryModule.hpp"

namespace brenmoor {

// Scan outcomes kept across showings of the library browser, by module file
// and library name, each valid while the file keeps the modification time it
// had when its scan began: showing the browser again scans only changed
// modules. A failure is kept as its shown text. Main thread only.
class LibraryModuleScanCache {
public:
    using Outcome = std::variant<ScannedLibraryModule, std::string>;

    // The file's modification time now; none when it cannot be read.
    static std::optional<std::filesystem::file_time_type> modificationTime(const std::filesystem::path& file);

    std::optional<Outcome> lookup(const std::filesystem::path& file, const std::string& libraryName) const;
    void store(const std::filesystem::path& file, const std::string& libraryName,
               std::filesystem::file_time_type scannedAt, Outcome outcome);

private:
    struct Entry {
        std::filesystem::file_time_type modified;
        Outcome outcome;
    };
    std::map<std::pair<std::filesystem::path, std::string>, Entry> entries_;
};

}  // namespace brenmoor
