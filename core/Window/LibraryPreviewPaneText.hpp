#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brenmoor {

// What the preview pane of the library browser says, apart from its drawing.
namespace LibraryPreviewPaneText {

inline constexpr std::string_view runningText = "Running preview…";
inline constexpr std::string_view staleText = "Parameters changed — Preview again";
inline constexpr int failureLineLimit = 4;
inline constexpr int areaHeight = 240;

// The hint beside the Preview button: no complete request, or the
// document's script is running; none otherwise.
std::optional<std::string> hint(bool hasRequest, bool documentBusy);

// A failure as the area shows it: its first four lines, "…" closing a cut
// (the whole message is the area's tooltip).
std::string failureExcerpt(std::string_view message);

}  // namespace LibraryPreviewPaneText

}  // namespace brenmoor
