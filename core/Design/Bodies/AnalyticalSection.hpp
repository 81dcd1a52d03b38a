#pragma once

#include <utility>
#include <vector>

#include <Eigen/Core>

#include "Design/Bodies/SectionContour.hpp"

namespace brenmoor {

class Plane3D;
class SDFEvaluable;
class SDFExtrudedPolygon;
class SDFRevolvedPolygon;

// Sections and projections of an extruded body computed from its profile,
// without sampling. The body is taken as a straight prism: draft, edge
// rounding, curve segments and twist are not read, so callers use this only
// for leaves that have none of them and sample everything else. An empty
// result sends the caller to sampling.
namespace AnalyticalSection {

struct ProjectionResult {
    // The corners of the outline, counter-clockwise.
    std::vector<Eigen::Vector2d> points;
    // The outline's sides in the same order: side k runs from point k to
    // point k + 1, the last back to the first.
    std::vector<std::pair<Eigen::Vector2d, Eigen::Vector2d>> edges;
};

// The field as a straight prism leaf (no twist, draft or rounded edges), the
// only fields the exact cuts below read correctly; null for any other.
const SDFExtrudedPolygon* straightPrism(const SDFEvaluable& field);

// A plane across the extrusion axis gives each loop in its own vertex order,
// the outer loop's first, then the holes' in the field's order (a loop that
// gives no contour is left out). A plane through the walls of one convex
// loop gives its crossings in order around their centroid; through any
// other profile, every separate piece of the cut region is a contour, the
// pieces first and then the holes the cut keeps.
std::vector<SectionContour> sectionExtruded(const SDFExtrudedPolygon& sdf, const Plane3D& sectionPlane);

// The outline of the body's shadow on the plane (caps and walls together),
// one line per straight side, so that its sides bound the footprint as a
// region; holes take no part. Empty when the shadow has no area.
ProjectionResult projectExtruded(const SDFExtrudedPolygon& sdf, const Plane3D& projectionPlane);

// A revolved body has no exact section.
std::vector<SectionContour> sectionRevolved(const SDFRevolvedPolygon& sdf, const Plane3D& sectionPlane);

}  // namespace AnalyticalSection

}  // namespace brenmoor
