/*
 * Turns the parameters of extrusions and revolutions into 64-bit signatures by feeding them in a
 * fixed order into a fresh Hasher: the profile, the plane's frame, then the operation's own
 * numbers. The overloads that take a plane index read the frame from the design and pass it on, so
 * both forms agree for the same frame. A parameter that shapes the field has to be fed here, or a
 * change to it would leave the signature as it was.
 */
#include "Commands/BodyParametricSignature.hpp"

#include <bit>
#include <cstring>

#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Vector3D.hpp"
#include "Utilities/BitMixing.hpp"

namespace brenmoor::BodyParametricSignature {

namespace {

void combinePoint(Hasher& hasher, const Eigen::Vector2d& point) {
    hasher.combine(point.x());
    hasher.combine(point.y());
}

// The size goes first so that neighbouring polygons cannot run together: outlines of 3 and 4
// points feed another sequence than outlines of 4 and 3 points with the same coordinates.
void combinePolygon(Hasher& hasher, const Polygon& polygon) {
    hasher.combineCount(polygon.size());
    for (const auto& point : polygon) combinePoint(hasher, point);
}

}  // namespace

// Feeds the length, then the bytes in groups of eight. A text of 10 bytes gives the count 10, one
// full chunk and one with 2 bytes and six zeros; an empty text gives only the count 0.
void Hasher::combine(std::string_view text) {
    combineCount(text.size());
    for (std::size_t at = 0; at < text.size(); at += 8) {
        std::uint64_t chunk = 0;
        std::memcpy(&chunk, text.data() + at, std::min<std::size_t>(8, text.size() - at));
        combine(chunk);
    }
}

// Folds in a value still waiting for its partner, without changing the members, so more values may
// be combined afterwards.
std::int64_t Hasher::finalize() const {
    const std::uint64_t state = count_ % 2 == 0 ? state_ : foldedProduct(state_ ^ pending_, oddKey);
    // The count tells apart sequences that reach the same state: three values fold exactly like
    // the same three followed by an integer 0, since 0 ^ oddKey is oddKey, but their counts are 3
    // and 4.
    return std::bit_cast<std::int64_t>(mix64(mix64(state) ^ count_));
}

void combineProfile(Hasher& hasher, const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes) {
    combinePolygon(hasher, boundary);
    // Absent holes and an empty list both count as 0, so the two give the same signature.
    hasher.combineCount(holes ? holes->size() : 0);
    if (!holes) return;
    for (const auto& hole : *holes) combinePolygon(hasher, hole);
}

PlaneFrame planeFrame(int planeIndex, const Design& design) {
    const auto plane = design.referenceSystem().at(planeIndex);
    if (!plane) return std::nullopt;
    std::array<double, 6> values{};
    std::size_t at = 0;
    // Two points of three references fill the six slots exactly; another point here needs a larger
    // array.
    for (const Point3D* point :
         {static_cast<const Point3D*>(plane->origin.get()), static_cast<const Point3D*>(plane->normal.get())}) {
        for (const VarRef ref : {point->refX, point->refY, point->refZ})
            values[at++] = design.variables().variableValue(ref).value_or(0.0);
    }
    return values;
}

// An absent frame adds no values at all, which keeps it apart from a plane whose six values are
// all 0: the Hasher's count differs by six.
void combinePlaneFrame(Hasher& hasher, const PlaneFrame& frame) {
    if (!frame) return;
    for (const double value : *frame) hasher.combine(value);
}

void combinePlaneFrame(Hasher& hasher, int planeIndex, const Design& design) {
    combinePlaneFrame(hasher, planeFrame(planeIndex, design));
}

std::int64_t extrude(const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes, const PlaneFrame& frame,
                     double distance, ExtrusionDirection direction, double edgeRadius, double twistDegrees,
                     const Eigen::Vector2d& twistCenter, double offset, double draftDegrees) {
    Hasher hasher;
    combineProfile(hasher, boundary, holes);
    combinePlaneFrame(hasher, frame);
    hasher.combine(distance);
    hasher.combine(rawValue(direction));
    hasher.combine(edgeRadius);
    hasher.combine(twistDegrees);
    combinePoint(hasher, twistCenter);
    hasher.combine(offset);
    hasher.combine(draftDegrees);
    return hasher.finalize();
}

std::int64_t extrude(const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes, int planeIndex,
                     const Design& design, double distance, ExtrusionDirection direction, double edgeRadius,
                     double twistDegrees, const Eigen::Vector2d& twistCenter, double offset, double draftDegrees) {
    return extrude(boundary, holes, planeFrame(planeIndex, design), distance, direction, edgeRadius, twistDegrees,
                   twistCenter, offset, draftDegrees);
}

// The axis points are fed in the order given, so swapping them feeds another sequence although the
// line through them is the same.
std::int64_t revolve(const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes, const PlaneFrame& frame,
                     const Eigen::Vector2d& axisPoint1, const Eigen::Vector2d& axisPoint2, double angle,
                     double edgeRadius) {
    Hasher hasher;
    combineProfile(hasher, boundary, holes);
    combinePlaneFrame(hasher, frame);
    combinePoint(hasher, axisPoint1);
    combinePoint(hasher, axisPoint2);
    hasher.combine(angle);
    hasher.combine(edgeRadius);
    return hasher.finalize();
}

std::int64_t revolve(const Polygon& boundary, const std::optional<std::vector<Polygon>>& holes, int planeIndex,
                     const Design& design, const Eigen::Vector2d& axisPoint1, const Eigen::Vector2d& axisPoint2,
                     double angle, double edgeRadius) {
    return revolve(boundary, holes, planeFrame(planeIndex, design), axisPoint1, axisPoint2, angle, edgeRadius);
}

}  // namespace brenmoor::BodyParametricSignature
