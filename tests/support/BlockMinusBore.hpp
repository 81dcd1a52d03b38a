#pragma once

#include <memory>

#include "Design/Design.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/MeshQuality.hpp"
#include "ProfileBodies.hpp"

// The block minus bore, the common test body of the meshers: a 30 mm cube
// on the first sketch plane with a radius-5 bore through its middle (a
// circle at (15, 15) extruded 80 mm both ways), as a sharp difference. Its
// leaves are made at the given quality.
namespace blockminusbore {

// 30³ − π·5²·30.
inline constexpr double volume = 27000.0 - 750.0 * 3.14159265358979323846;

inline std::shared_ptr<const brenmoor::SDFEvaluable> field(brenmoor::MeshQuality quality) {
    const std::shared_ptr<brenmoor::Design> design = brenmoor::Design::create();
    design->meshQuality = quality;
    const auto block = profilebodies::extrusion(design, profilebodies::rectangle(0, 0, 30, 30), 30);
    const auto bore = profilebodies::extrusion(design, {}, 80, brenmoor::ExtrusionDirection::symmetric);
    bore->curvedBoundary = profilebodies::circleArcs({15, 15}, 5, 2);
    return std::make_shared<const brenmoor::SDFDifference>(block->makeSDF(*design), bore->makeSDF(*design));
}

}  // namespace blockminusbore
