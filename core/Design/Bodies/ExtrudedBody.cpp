#include "Design/Bodies/ExtrudedBody.hpp"

#include <cmath>

#include "Design/Design.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"

namespace brenmoor {

std::shared_ptr<const SDFEvaluable> ExtrudedBody::makeSDF(const Design& design) const {
    return std::make_shared<const SDFExtrudedPolygon>(*this, design, std::nullopt, static_cast<float>(edgeRadius));
}

double ExtrudedBody::distance(const Design& design) const { return design.variableValue(refDistance).value_or(0.0); }

double ExtrudedBody::twistRateRadians(const Design& design) const {
    if (twistDegrees == 0) return 0;
    double d = distance(design);
    if (std::fabs(d) <= 1e-9) return 0;
    if (direction == ExtrusionDirection::negative) d = -d;
    return twistDegrees * M_PI / 180.0 / d;
}

Eigen::Vector2d ExtrudedBody::resolvedTwistCenter(const Design&) const {
    return twistCenter ? *twistCenter : polygonCentroid(boundary);
}

double ExtrudedBody::draftTangent() const {
    if (draftDegrees == 0) return 0;
    return std::tan(draftDegrees * M_PI / 180.0);
}

double ExtrudedBody::draftLateralOffset(double localZ) const {
    if (draftDegrees == 0) return 0;
    double height = 0;
    switch (direction) {
        case ExtrusionDirection::positive: height = localZ - offset; break;
        case ExtrusionDirection::negative: height = offset - localZ; break;
        case ExtrusionDirection::symmetric: height = std::fabs(localZ - offset); break;
    }
    return height * draftTangent();
}

Eigen::Vector2d ExtrudedBody::polygonCentroid(const Polygon& points) {
    const std::size_t n = points.size();
    if (n == 0) return Eigen::Vector2d::Zero();
    Eigen::Vector2d average = Eigen::Vector2d::Zero();
    for (const auto& p : points) average += p;
    average /= static_cast<double>(n);
    if (n < 3) return average;
    double sum = 0, cx = 0, cy = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& a = points[i];
        const auto& b = points[(i + 1) % n];
        const double c = a.x() * b.y() - b.x() * a.y();
        sum += c;
        cx += (a.x() + b.x()) * c;
        cy += (a.y() + b.y()) * c;
    }
    const double area = sum / 2;
    if (std::fabs(area) <= 1e-12) return average;
    return {cx / (6 * area), cy / (6 * area)};
}

}  // namespace brenmoor
