#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace brenmoor {

class UserDefaults;

// The documents opened last (ten, most recent first) and the last window
// frame, kept in the user defaults so that they outlive the program.
class RecentDocuments {
public:
    static constexpr std::size_t limit = 10;
    static constexpr const char* pathsKey = "recentDocumentPaths";
    static constexpr const char* frameKey = "documentWindowFrame";

    explicit RecentDocuments(UserDefaults& defaults) : defaults_(defaults) {}

    std::vector<std::string> paths() const;
    // Moves the path to the front; the oldest beyond the limit go.
    void add(const std::string& path);
    void clear();

    // x, y, width, height.
    using Frame = std::array<int, 4>;
    std::optional<Frame> windowFrame() const;
    void setWindowFrame(const Frame& frame);

private:
    UserDefaults& defaults_;
};

}  // namespace brenmoor
