/*
 * Splits the pick candidates into two lists in one pass; whatever is not a body lands among the
 * faces.
 */
#include "Scene3D/SurfacePickerLayout.hpp"

#include "Scene3D/SurfacePickCandidate.hpp"

namespace brenmoor {

SurfacePickerLayout SurfacePickerLayout::of(const std::vector<SurfacePickCandidate>& candidates) {
    SurfacePickerLayout layout;
    for (const auto& candidate : candidates) (candidate.isBody() ? layout.bodies : layout.faces).push_back(&candidate);
    return layout;
}

}  // namespace brenmoor
