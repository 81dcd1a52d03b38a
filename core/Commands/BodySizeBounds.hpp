#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "Design/MeshQuality.hpp"

namespace brenmoor {

class SDFEvaluable;

// Bounds on the sizes an operation on bodies takes, measured against the
// bodies themselves and checked before any work starts: no real design
// blends or offsets by more than its bodies' extent, and no body leaves the
// working range. Each refusal says what to change.
namespace BodySizeBounds {

// The most triangles a twisted extrusion may mesh into: a few hundred
// megabytes of 3MF.
constexpr std::size_t maxTwistedTriangles = 5'000'000;

// The extent of the fields' boxes together: the length of the diagonal.
double extentOf(const std::vector<std::shared_ptr<const SDFEvaluable>>& fields);

// A blend radius at most the extent of the bodies it blends.
void checkBlendRadius(std::string_view function, double radius,
                      const std::vector<std::shared_ptr<const SDFEvaluable>>& fields);

// An offset, outwards or inwards, at most the body's extent.
void checkOffset(double distance, const std::shared_ptr<const SDFEvaluable>& field);

// A twisted extrusion's mesh within the triangles a body may have at the
// quality it is meshed at.
void checkTwistedTriangles(const SDFEvaluable& field, MeshQuality quality);

// A draft leaning the walls in closes the outline no nearer than the
// extrusion's far end (beyond it the walls would fold).
void checkDraftClosing(const SDFEvaluable& field, double draftDegrees);

// An extrusion's rounded edges at most half its thinnest width and half
// its height (beyond them the rounding would fold).
void checkEdgeRadius(const SDFEvaluable& field, double edgeRadius);

// A body's box within the working range.
void checkWithinWorkingRange(std::string_view function, const SDFEvaluable& field);

}  // namespace BodySizeBounds

}  // namespace brenmoor
