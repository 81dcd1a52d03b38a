/*
 * Settles what file choosers return: a save name gets its extension first and only then is checked
 * for an existing file, while an opened main.py may stand for its whole bundle.
 */
#include "Window/FileChooserDecisions.hpp"

#include <system_error>

#include "Document/ZurizireVEZV3Document.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

fs::path FileChooserDecisions::withRequiredExtension(fs::path chosen, const std::vector<std::string>& filters) {
    if (filters.empty()) return chosen;
    const std::string extension = chosen.extension().string();
    for (const auto& pattern : filters) {
        // Dropping the asterisk turns "*.bmcad" into ".bmcad", the form extension() returns.
        if (pattern.size() > 1 && pattern.substr(1) == extension) return chosen;
    }
    const std::string& first = filters.front();
    // Appends rather than replaces, so "part.v2" becomes "part.v2.bmcad". A first pattern such as
    // "*" or "*." adds nothing.
    if (first.size() > 2 && first.rfind("*.", 0) == 0) chosen += first.substr(1);
    return chosen;
}

std::optional<std::string> FileChooserDecisions::replaceQuestion(const fs::path& location) {
    std::error_code error;
    if (!fs::exists(location, error)) return std::nullopt;
    return "“" + location.filename().string() + "” already exists. Do you want to replace it?";
}

void FileChooserDecisions::settleSaveLocation(const FileChooserRequest& request, const fs::path& picked,
                                              const ReplaceConfirmation& confirm, WindowPlatform::FileChoice chosen) {
    const fs::path location = withRequiredExtension(picked, request.filters);
    const auto question = replaceQuestion(location);
    if (!question) return chosen(location);
    // The answer may arrive after this function returns, so it owns copies of what it needs.
    confirm(*question, [location, chosen = std::move(chosen)](bool replace) {
        chosen(replace ? std::optional(location) : std::nullopt);
    });
}

fs::path FileChooserDecisions::documentToOpen(fs::path picked) {
    // A main.py outside a bundle opens as an ordinary file.
    if (picked.filename() == "main.py" && ZurizireVEZV3Document::isBundleURL(picked.parent_path())) {
        return picked.parent_path();
    }
    return picked;
}

}  // namespace brenmoor
