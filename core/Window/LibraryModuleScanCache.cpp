/*
 * Keeps scan outcomes in a map and hands one back only while the file's modification time equals
 * the one stored with it.
 */
#include "Window/LibraryModuleScanCache.hpp"

namespace brenmoor {

std::optional<std::filesystem::file_time_type> LibraryModuleScanCache::modificationTime(
    const std::filesystem::path& file) {
    // The error_code overload turns a missing or unreadable file into an absent time instead of an
    // exception.
    std::error_code error;
    const auto time = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    return time;
}

std::optional<LibraryModuleScanCache::Outcome> LibraryModuleScanCache::lookup(const std::filesystem::path& file,
                                                                              const std::string& libraryName) const {
    const auto found = entries_.find({file, libraryName});
    if (found == entries_.end()) return std::nullopt;
    const auto now = modificationTime(file);
    // Any difference is a miss, even a step back to an older time; the outdated entry stays until
    // store() replaces it.
    if (!now || *now != found->second.modified) return std::nullopt;
    return found->second.outcome;
}

void LibraryModuleScanCache::store(const std::filesystem::path& file, const std::string& libraryName,
                                   std::filesystem::file_time_type scannedAt, Outcome outcome) {
    entries_[{file, libraryName}] = Entry{scannedAt, std::move(outcome)};
}

}  // namespace brenmoor
