/*
 * Derives an arc's radius, angles and sweep from its three points on every call, so moving a point
 * takes effect at once and nothing has to be refreshed. The start point alone sets the radius; the
 * end point contributes only its angle. Drawing walks the sweep from the start angle, and
 * conversion to the design handles the points before the circle the arc lies on.
 */
#include "Sketch/Elements/Arc2D.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Design/Elements/Circle3D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Utilities/Angles.hpp"

namespace brenmoor {

namespace {
constexpr double kAngleTolerance = 0.001;

// Into [0, 2π).
double withinOneTurn(double angle) {
    // fmod keeps the sign of its argument: −π/2 stays negative and becomes 3π/2 here.
    double a = std::fmod(angle, kTwoPi);
    return a < 0 ? a + kTwoPi : a;
}
}  // namespace

double Arc2D::radius() const { return (startPoint->p - center->p).norm(); }

double Arc2D::startAngle() const {
    Point2 d = startPoint->p - center->p;
    return std::atan2(d.y(), d.x());
}

double Arc2D::endAngle() const {
    Point2 d = endPoint->p - center->p;
    return std::atan2(d.y(), d.x());
}

double Arc2D::sweepAngle() const {
    // Counterclockwise from 170° to −170° the difference is −340°, which a full turn lifts to 20°;
    // clockwise it is 340° already.
    double sweep = clockwise ? startAngle() - endAngle() : endAngle() - startAngle();
    return sweep <= 0 ? sweep + kTwoPi : sweep;
}

bool Arc2D::containsAngle(double angle) const {
    double s = withinOneTurn(startAngle());
    double e = withinOneTurn(endAngle());
    double a = withinOneTurn(angle);
    const double t = kAngleTolerance;
    if (!clockwise) {
        // From 350° to 10° the start exceeds the end, so the second test applies: 355° and 5°
        // pass, 180° does not.
        if (s - t <= e) return s - t <= a && a <= e + t;
        return s - t <= a || a <= e + t;  // passes through angle 0
    }
    // A clockwise arc covers the same angles as a counterclockwise one with its ends swapped.
    if (e - t <= s) return e - t <= a && a <= s + t;
    return a <= s + t || e - t <= a;
}

Rect2 Arc2D::bounds() const {
    const Point2& c = center->p;
    double r = radius();
    return {c.x() - r, c.y() - r, 2 * r, 2 * r};
}

Path2D Arc2D::path(const Transform& transform) const {
    Path2D path;
    double r = radius();
    if (!(r > 1e-9)) return path;  // also a point that is not a number
    double sweep = sweepAngle();
    // An infinite radius or a point at infinity leaves no angle to count
    // segments by.
    if (!std::isfinite(r) || !std::isfinite(sweep)) return path;
    // Half a turn gives 32 segments; an eighth would give 8 and is raised to 16.
    int n = std::max(static_cast<int>(sweep / kTwoPi * 64), 16);
    double start = startAngle();
    double signedSweep = clockwise ? -sweep : sweep;
    const Point2& c = center->p;
    for (int k = 0; k <= n; ++k) {
        // The last point lies at the end angle but at the start point's radius, even when the end
        // point is off the circle.
        double phi = start + signedSweep * k / n;
        Point2 s = transform.applySketchToScreen(c + r * Point2(std::cos(phi), std::sin(phi)));
        if (k == 0) {
            path.moveTo(s);
        } else {
            path.lineTo(s);
        }
    }
    return path;
}

void Arc2D::convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>& plane,
                          const Eigen::Matrix4d& sketch2world) {
    center->convert2Dto3D(design, plane, sketch2world);
    startPoint->convert2Dto3D(design, plane, sketch2world);
    endPoint->convert2Dto3D(design, plane, sketch2world);
    // Reads the centre's twin, so the centre is converted first; false leaves a missing twin
    // unreported.
    Circle2D::writeCircleTwin(design, plane, center, radius(), arc3D, false);
}

// No radius is read back, since it follows from the converted points.
void Arc2D::convert3Dto2D(const Eigen::Matrix4d& world2sketch) {
    center->convert3Dto2D(world2sketch);
    startPoint->convert3Dto2D(world2sketch);
    endPoint->convert3Dto2D(world2sketch);
}

}  // namespace brenmoor
