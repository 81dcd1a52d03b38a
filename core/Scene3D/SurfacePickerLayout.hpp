#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace brenmoor {

struct SurfacePickCandidate;

// What the surface picker popover lists after a long press: the body
// choices, then (below a divider when both are there) the face choices,
// each in list order.
struct SurfacePickerLayout {
    static constexpr double width = 250;
    static constexpr std::string_view bodiesHeader = "BODIES";
    static constexpr std::string_view facesHeader = "FACES — SELECT, THEN “NEW SKETCH FROM SELECTED AREA”";
    static constexpr std::string_view bodySymbol = "cube";
    static constexpr std::string_view faceSymbol = "square.on.square";

    std::vector<const SurfacePickCandidate*> bodies;
    std::vector<const SurfacePickCandidate*> faces;

    bool showsBodies() const { return !bodies.empty(); }
    bool showsFaces() const { return !faces.empty(); }
    bool showsDivider() const { return showsBodies() && showsFaces(); }

    // Points into the list, which must outlive the layout.
    static SurfacePickerLayout of(const std::vector<SurfacePickCandidate>& candidates);
};

}  // namespace brenmoor
