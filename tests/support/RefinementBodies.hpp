#pragma once

#include <cmath>
#include <memory>

#include "Design/Design.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "ProfileBodies.hpp"

// Bodies that the grid alone meshes poorly, for the refinement tests and
// benchmarks.
namespace refinementbodies {

// Two 10 mm cubes 10 mm apart joined by a plate at z 5.1 to 5.4, thinner
// than a standard cell and between two of its grid planes.
inline constexpr double bridgedCubesVolume = 2030;

inline std::shared_ptr<const brenmoor::SDFEvaluable> bridgedCubes() {
    const auto design = brenmoor::Design::create();
    const auto left = profilebodies::extrusion(design, profilebodies::rectangle(0, 0, 10, 10), 10);
    const auto right = profilebodies::extrusion(design, profilebodies::rectangle(20, 0, 10, 10), 10);
    const auto plate = profilebodies::extrusion(design, profilebodies::rectangle(10, 0, 10, 10), 0.3);
    plate->offset = 5.1;
    return std::make_shared<const brenmoor::SDFUnion>(
        std::make_shared<const brenmoor::SDFUnion>(left->makeSDF(*design), right->makeSDF(*design)),
        plate->makeSDF(*design));
}

// A 60 × 60 × 10 plate with a 20 × 20 × 30 post standing in its middle,
// blended with k = 4: each fillet adds k²/6 per unit of its 80 mm run and
// the corners 2π·(k/5)·k²/6 in all.
inline constexpr double plateWithPostBlend = 4;
inline const double plateWithPostVolume =
    48000 + 80 * plateWithPostBlend * plateWithPostBlend / 6 +
    2 * M_PI * (plateWithPostBlend / 5) * plateWithPostBlend * plateWithPostBlend / 6;

inline std::shared_ptr<const brenmoor::SDFEvaluable> plateWithPost() {
    const auto design = brenmoor::Design::create();
    const auto plate = profilebodies::extrusion(design, profilebodies::rectangle(0, 0, 60, 60), 10);
    const auto post = profilebodies::extrusion(design, profilebodies::rectangle(20, 20, 20, 20), 30);
    post->offset = 10;
    return std::make_shared<const brenmoor::SDFSmoothUnion>(
        plate->makeSDF(*design), post->makeSDF(*design), static_cast<float>(plateWithPostBlend));
}

// A 30 × 10 × 10 block minus two slots grown by 0.5 (x 12.5 to 17.5 through
// in y, one from z 5.9 up, one from z 4.6 down), which leaves a web from z 5.1
// to 5.4, thinner than a standard cell and between two of its grid planes.
// Each slot, grown, cuts a 6 mm wide section whose two inner corners are
// rounded with radius 0.5, (1 − π/4)·0.25 less each.
inline constexpr double slottedWebOffset = 0.5;
inline const double slottedWebVolume = 3000 - 10 * (6 * 4.6 + 6 * 5.1 - (1 - M_PI / 4));

inline std::shared_ptr<const brenmoor::SDFEvaluable> slottedWebBlock() {
    const auto design = brenmoor::Design::create();
    const auto block = profilebodies::extrusion(design, profilebodies::rectangle(0, 0, 30, 10), 10);
    const auto upper = profilebodies::extrusion(design, profilebodies::rectangle(12.5, -5, 5, 20), 10);
    upper->offset = 5.9;
    const auto lower = profilebodies::extrusion(design, profilebodies::rectangle(12.5, -5, 5, 20), 10);
    lower->offset = -5.4;
    const auto slots = std::make_shared<const brenmoor::SDFUnion>(upper->makeSDF(*design), lower->makeSDF(*design));
    return std::make_shared<const brenmoor::SDFDifference>(
        block->makeSDF(*design),
        std::make_shared<const brenmoor::SDFOffset>(slots, static_cast<float>(slottedWebOffset)));
}

}  // namespace refinementbodies
