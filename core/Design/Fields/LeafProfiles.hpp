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
namespace LoftCorrespondence {
struct Section;
}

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

// The outlines as flattenedOutline and flattenedHoles give them, each point
// marked where the outline's direction breaks, as the sketch's pieces meet;
// an outline without pieces has its corners guessed from its points.
LoftCorrespondence::Section markedOutline(const Outline& boundary,
                                          const std::optional<std::vector<BoundarySegment>>& curves, double maxSagitta);
std::vector<LoftCorrespondence::Section> markedHoles(
    const std::optional<std::vector<Outline>>& holes,
    const std::optional<std::vector<std::vector<BoundarySegment>>>& curvedHoles, double maxSagitta);

Polygon2f toFloat(const Outline& outline);

// A sketch plane as the lofts read it: origin and unit normal through the
// design's variables (an absent one reads as 0; a normal of length at most
// 1e-8 becomes (0, 0, 1)), its sketch-to-world matrix and its first axis,
// all in single precision. The index must name one of the design's planes.
struct LoftPlane {
    Eigen::Vector3f origin;
    Eigen::Vector3f normal;
    Eigen::Matrix4f sketch2world;
    Eigen::Vector3f u;
};
LoftPlane readLoftPlane(const Design& design, int planeIndex);

Eigen::Vector3f normalizeOrZ(const Eigen::Vector3f& v);
// (M · (x, y, 0, 1)).xyz in single precision.
Eigen::Vector3f toWorld(const Eigen::Vector2d& point, const Eigen::Matrix4f& sketch2world);
std::vector<Eigen::Vector3f> toWorld(const Outline& outline, const Eigen::Matrix4f& sketch2world);

// An axis-aligned box grown point by point; NaN coordinates are ignored.
struct WorldBox {
    Eigen::Vector3f min = Eigen::Vector3f::Constant(3.4028235e38f);
    Eigen::Vector3f max = Eigen::Vector3f::Constant(-3.4028235e38f);
    void add(const Eigen::Vector3f& p);
};

}  // namespace LeafProfiles

}  // namespace brenmoor
