#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

// Ear-clipping triangulation of planar polygons, with holes bridged into the
// outline first. Polygons list their points once, without a repeated closing
// point. Stateless; safe to call from concurrent mesh jobs.
namespace EarClipTriangulator {

struct Result {
    std::vector<std::uint32_t> indices;           // three per triangle
    std::vector<Eigen::Vector2d> mergedVertices;  // the points the indices refer to
};

// Triangle indices into the given polygon, every triangle counter-clockwise
// whatever the input's orientation. Degenerate input (fewer than three
// points, all collinear, self-intersecting) gives fewer or no triangles.
std::vector<std::uint32_t> triangulate(const std::vector<Eigen::Vector2d>& polygon);

// Splices each hole into the outline through a bridge and clips the merged
// polygon. Without holes the outline is returned exactly as given.
Result triangulate(const std::vector<Eigen::Vector2d>& outer, const std::vector<std::vector<Eigen::Vector2d>>& holes);

struct Loops {
    std::vector<Eigen::Vector2d> outer;               // counter-clockwise
    std::vector<std::vector<Eigen::Vector2d>> holes;  // clockwise
};

// Loops that share whole edges (holes side by side, a hole on the outline)
// joined: each edge two loops run along in opposite directions goes, and
// the rest is chained into loops again. Nothing when no edge is shared, or
// when the joined holes would cut the outline apart. triangulate(_:holes:)
// joins its loops this way first; an exact mesher builds its walls on the
// joined loops too, so no wall stands where two holes meet.
std::optional<Loops> joinTouchingLoops(const std::vector<Eigen::Vector2d>& outer,
                                       const std::vector<std::vector<Eigen::Vector2d>>& holes);

// The same triangulations computed the direct way: every pass tests the
// vertices from the first on, and every other remaining vertex against each
// candidate ear. Slow; kept as the check of the indexed search above, which
// must give identical triangles.
namespace reference {
std::vector<std::uint32_t> triangulate(const std::vector<Eigen::Vector2d>& polygon);
Result triangulate(const std::vector<Eigen::Vector2d>& outer, const std::vector<std::vector<Eigen::Vector2d>>& holes);
}  // namespace reference

// Shoelace area, positive for counter-clockwise order; 0 for an empty polygon.
double signedArea(const std::vector<Eigen::Vector2d>& polygon);

// Even-odd (crossing-number) test; false for fewer than three points.
bool isPointInPolygon(const Eigen::Vector2d& p, const std::vector<Eigen::Vector2d>& polygon);

}  // namespace EarClipTriangulator

}  // namespace brenmoor
