/*
 * Chooses the hint and shortens the failure text for the preview pane; both functions work from
 * their arguments alone and keep no state.
 */
#include "Window/LibraryPreviewPaneText.hpp"

namespace brenmoor::LibraryPreviewPaneText {

std::optional<std::string> hint(bool hasRequest, bool documentBusy) {
    if (!hasRequest) return "Fill required parameters…";
    if (documentBusy) return "Wait for the document script…";
    return std::nullopt;
}

std::string failureExcerpt(std::string_view message) {
    std::size_t end = 0;
    for (int line = 0; line < failureLineLimit; ++line) {
        end = message.find('\n', end);
        if (end == std::string_view::npos) return std::string(message);
        // Steps past each newline but the fourth, so `end` rests on that one and the cut leaves it
        // out.
        if (line + 1 < failureLineLimit) ++end;
    }
    const bool restIsBlank = message.find_first_not_of(" \t\r\n", end) == std::string_view::npos;
    return std::string(message.substr(0, end)) + (restIsBlank ? "" : "…");
}

}  // namespace brenmoor::LibraryPreviewPaneText
