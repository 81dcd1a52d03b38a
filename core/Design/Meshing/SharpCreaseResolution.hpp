#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

class SDFEvaluable;

// Sharpening the edge where the two operand surfaces of a sharp boolean meet:
// crease vertices move onto the intersection curve and are split, one copy
// per sheet of triangles around them, each with its sheet's normal. Works in
// single precision and is deterministic: every table is walked in ascending
// triangle offset or vertex index.
namespace DualContouring {

// u·v summed in one fixed order wherever crease geometry is computed, so
// every pass rounds alike.
inline float dot3(const Eigen::Vector3f& u, const Eigen::Vector3f& v) {
    return (u.x() * v.x() + u.y() * v.y()) + u.z() * v.z();
}

// A triangle near both operand surfaces.
struct CreaseTriangleSheet {
    // Unit gradient of the whole field at the centroid.
    Eigen::Vector3f normal = Eigen::Vector3f::Zero();
    // The centroid is no farther from a's surface than from b's.
    bool onOperandA = false;
};

// A crease triangle by its offset in the index list (0, 3, 6, ...).
struct CreaseTriangle {
    std::size_t offset = 0;
    CreaseTriangleSheet sheet;
};

// In ascending offset.
using CreaseTriangleSheets = std::vector<CreaseTriangle>;

// One sheet of crease triangles around one vertex.
struct CreaseSheetGroup {
    Eigen::Vector3f normalSum = Eigen::Vector3f::Zero();
    // The vertex the sheet's corners use: the shared one until the split.
    std::uint32_t vertexIndex = 0;
    int operandACount = 0;
    int operandBCount = 0;
};

struct CreaseBox {
    Eigen::Vector3f lo;
    Eigen::Vector3f hi;
};

// lo <= p <= hi in every component, bounds included.
bool insideBox(const Eigen::Vector3f& p, const Eigen::Vector3f& lo, const Eigen::Vector3f& hi);

// Where both operands' surfaces can come within twice the band of each
// other: the overlap of their boxes, each grown by twice the band; nothing
// when they do not overlap.
std::optional<CreaseBox> creaseOverlapBox(const SDFEvaluable& a, const SDFEvaluable& b, float band);

// The triangles whose centroid ((p0 + p1) + p2) / 3 lies in the overlap box
// within twice the band of both surfaces (a's value is asked first, b's only
// where a passed) and where the field has a usable gradient. Partial
// triangles and triangles naming a vertex past the list are left out.
CreaseTriangleSheets classifyCreaseTriangles(const std::vector<Eigen::Vector3f>& vertices,
                                             const std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf,
                                             const SDFEvaluable& a, const SDFEvaluable& b, float band);

// Groups the crease triangles around each vertex by orientation, moves every
// vertex with two or more groups onto the intersection curve and gives each
// further group its own copy (same position, bit for bit) and normal, then
// reattaches every other triangle at a split vertex to the copy whose sheet
// normal best matches the field gradient at its centroid (ties keep the
// earlier group). Normals shorter than the vertex list are padded with zeros
// first.
void resolveSharpCrease(std::vector<Eigen::Vector3f>& vertices, std::vector<Eigen::Vector3f>& normals,
                        std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf, const SDFEvaluable& a,
                        const SDFEvaluable& b, float band);

// Reverses (keeping the first corner) every triangle with area (more than
// the rounding of its corners accounts for) whose centroid lies in the
// operands' overlap box within twice the band of both surfaces and whose
// normal points against the field gradient there.
void fixInvertedTriangles(std::vector<std::uint32_t>& indices, const std::vector<Eigen::Vector3f>& vertices,
                          const SDFEvaluable& sdf, const SDFEvaluable& a, const SDFEvaluable& b, float band);

// `resolveSharpCrease`, then `droppingPositionDegenerateTriangles`, then
// `fixInvertedTriangles`, with the same result as the three in a row: the
// fix reuses what the crease found for every triangle that kept its corners'
// positions and evaluates only those the crease moved.
void resolveSharpCreaseDroppingAndFixing(std::vector<Eigen::Vector3f>& vertices, std::vector<Eigen::Vector3f>& normals,
                                         std::vector<std::uint32_t>& indices, const SDFEvaluable& sdf,
                                         const SDFEvaluable& a, const SDFEvaluable& b, float band);

// p moved onto the curve where a = 0 and b = 0 by at most three joint Newton
// steps; nothing when the surfaces are nearly parallel on the way, or the
// result is not finite or lies more than maxShift from p.
std::optional<Eigen::Vector3f> projectToSharpEdgeIfConverged(const Eigen::Vector3f& p, const SDFEvaluable& a,
                                                             const SDFEvaluable& b, float maxShift);

}  // namespace DualContouring

}  // namespace brenmoor
