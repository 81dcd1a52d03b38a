#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <Eigen/Core>

#include "Design/Fields/PolygonDistance.hpp"
#include "Design/MeshQuality.hpp"

namespace brenmoor {

class Design;
struct BoundarySegment;

// What the profile leaves share when they read a body: its plane's frame,
// the quality its curves are flattened at, and its outlines in single
// precision.
namespace LeafProfiles {

using Outline = std::vector<Eigen::Vector2d>;

// The sketch-to-world matrix of the design's plane at `planeIndex`. Nothing,
// after the warning "<kind> SDF '<name>' uses sketch plane <index>, which
// does not exist; the body will be empty.", when the design has no such
// plane: scripts can name any index.
std::optional<Eigen::Matrix4d> sketchToWorld(const Design& design, int planeIndex, std::string_view kind,
                                             const std::string& name);

// The caller's quality, else the body's, else the design's.
MeshQuality resolvedQuality(std::optional<MeshQuality> requested, std::optional<MeshQuality> bodyQuality,
                            const Design& design);

// The outline as the leaf measures it: the curves flattened to within
// `maxSagitta` when there are any, else the stored points.
Outline flattenedOutline(const Outline& boundary, const std::optional<std::vector<BoundarySegment>>& curves,
                         double maxSagitta);

// One outline per hole, in order: hole k's curves flattened when they exist
// and are not empty, else its stored points. None without holes.
std::vector<Outline> flattenedHoles(const std::optional<std::vector<Outline>>& holes,
                                    const std::optional<std::vector<std::vector<BoundarySegment>>>& curvedHoles,
                                    double maxSagitta);

Polygon2f toFloat(const Outline& outline);

}  // namespace LeafProfiles

}  // namespace brenmoor
