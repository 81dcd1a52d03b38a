/*
 * Reads and writes two values in the user defaults, a list of document paths and a window frame,
 * and holds no copy of its own. Stored data is checked on reading, since its shape is not assured:
 * a path entry of the wrong type is skipped, a malformed frame is dropped whole.
 */
#include "Window/RecentDocuments.hpp"

#include <algorithm>

#include "Utilities/UserDefaults.hpp"

namespace brenmoor {

std::vector<std::string> RecentDocuments::paths() const {
    std::vector<std::string> paths;
    const auto stored = defaults_.object(pathsKey);
    if (!stored || !stored->is_array()) return paths;
    for (const auto& entry : *stored) {
        if (entry.is_string() && paths.size() < limit) paths.push_back(entry.get<std::string>());
    }
    return paths;
}

void RecentDocuments::add(const std::string& path) {
    auto paths = this->paths();
    // Dropping the old entry first keeps the path from appearing twice: adding b to [a, b, c]
    // gives [b, a, c].
    paths.erase(std::remove(paths.begin(), paths.end(), path), paths.end());
    paths.insert(paths.begin(), path);
    if (paths.size() > limit) paths.resize(limit);
    defaults_.set(pathsKey, paths);
}

void RecentDocuments::clear() { defaults_.remove(pathsKey); }

std::optional<RecentDocuments::Frame> RecentDocuments::windowFrame() const {
    const auto stored = defaults_.object(frameKey);
    if (!stored || !stored->is_array() || stored->size() != 4) return std::nullopt;
    Frame frame{};
    for (std::size_t i = 0; i < 4; ++i) {
        if (!(*stored)[i].is_number_integer()) return std::nullopt;
        frame[i] = (*stored)[i].get<int>();
    }
    if (frame[2] <= 0 || frame[3] <= 0) return std::nullopt;
    return frame;
}

void RecentDocuments::setWindowFrame(const Frame& frame) { defaults_.set(frameKey, frame); }

}  // namespace brenmoor
