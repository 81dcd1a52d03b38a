/*
 * Refuses a loft by throwing at the first failed check, working from plane indices to plane
 * geometry, then hole counts and outlines. The order matters: indices are checked before planes
 * are looked up, and normals are known to have length before anything divides by it. A steep angle
 * between the planes is only logged, after every refusal has been ruled out.
 */
#include "Design/Bodies/LoftValidation.hpp"

#include <algorithm>
#include <cmath>

#include "Design/Bodies/LoftError.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

namespace {
// A coordinate without a value reads as 0, so a normal with no values at all has zero length and
// is refused as degenerate.
Eigen::Vector3d storedVector(const Point3D& point, const Design& design) {
    return {design.variables().variableValue(point.refX).value_or(0.0),
            design.variables().variableValue(point.refY).value_or(0.0),
            design.variables().variableValue(point.refZ).value_or(0.0)};
}

bool hasProfile(const LoftedBody::Polygon& boundary, const std::optional<LoftedBody::Curve>& curved) {
    return boundary.size() >= 3 || (curved && !curved->empty());
}

// Absent holes count the same as an empty list.
int holeCount(const std::optional<std::vector<LoftedBody::Polygon>>& holes) {
    return holes ? static_cast<int>(holes->size()) : 0;
}
}  // namespace

void LoftValidation::validate(const LoftedBody& body, const Design& design) {
    const auto& planes = design.referenceSystem().list();
    const auto inRange = [&](int index) { return index >= 0 && static_cast<std::size_t>(index) < planes.size(); };
    if (!inRange(body.startPlaneIndex) || !inRange(body.endPlaneIndex) || body.startPlaneIndex == body.endPlaneIndex) {
        throw LoftError::degeneratePlanes();
    }
    const auto& start = *planes[static_cast<std::size_t>(body.startPlaneIndex)];
    const auto& end = *planes[static_cast<std::size_t>(body.endPlaneIndex)];
    const Eigen::Vector3d os = storedVector(*start.origin, design), ns = storedVector(*start.normal, design);
    const Eigen::Vector3d oe = storedVector(*end.origin, design), ne = storedVector(*end.normal, design);
    // Written so that a non-finite quantity counts as degenerate too.
    if (!((oe - os).norm() > 1e-6) || !(ns.norm() > 1e-9) || !(ne.norm() > 1e-9)) throw LoftError::degeneratePlanes();
    // Distant origins may still share a plane: with origins (0,0,0) and (5,0,0) and start normal
    // (0,0,2) the offset along the normal is 0, so this throws. Dividing by the length allows
    // normals that are not unit.
    if (!(std::fabs((oe - os).dot(ns) / ns.norm()) > 1e-6)) throw LoftError::degeneratePlanes();

    const int startHoles = holeCount(body.startHoles), endHoles = holeCount(body.endHoles);
    if (startHoles != endHoles) throw LoftError::mismatchedHoles(startHoles, endHoles);
    if (!hasProfile(body.startBoundary, body.startCurvedBoundary) ||
        !hasProfile(body.endBoundary, body.endCurvedBoundary)) {
        throw LoftError::emptyProfile();
    }

    // The absolute value makes opposite normals count as parallel. A cosine of 0.1 is below the
    // limit and logs about 84 degrees.
    const double c = std::fabs(ns.normalized().dot(ne.normalized()));
    if (c < 0.17) {
        const int degrees = static_cast<int>(std::acos(std::min(c, 1.0)) * 180.0 / M_PI);
        AppLogger::log(AppLogLevel::warning, AppLogCategory::design,
                       "Loft '" + body.name() + "': planes are steeply angled (~" + std::to_string(degrees) +
                           "°); the swept geometry may distort.");
    }
}

}  // namespace brenmoor
