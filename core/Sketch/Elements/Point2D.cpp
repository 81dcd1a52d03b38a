/*
 * Carries one sketch position to its 3D twin and back, and draws it as a dot. Going out, the twin
 * is moved or created; coming back, the solved position is accepted only when it is in range, so a
 * bad result cannot overwrite the last good one.
 */
#include "Sketch/Elements/Point2D.hpp"

#include <cmath>

#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {
constexpr double kConversionLimit = 10000.0;
}

Rect2 Point2D::bounds() const { return {p.x() - 1, p.y() - 1, 2, 2}; }

Path2D Point2D::path(const Transform& transform) const {
    Point2 s = transform.applySketchToScreen(p);
    Path2D path;
    path.addEllipse({s.x() - 3, s.y() - 3, 6, 6});
    return path;
}

void Point2D::convert2Dto3D(const std::shared_ptr<Design>& design, const std::shared_ptr<Plane3D>&,
                            const Eigen::Matrix4d& sketch2world) {
    // The sketch lies at z = 0 of its own frame; the fourth coordinate 1 lets the matrix's
    // translation take effect.
    Eigen::Vector4d w = sketch2world * Eigen::Vector4d(p.x(), p.y(), 0, 1);
    // Moving the live twin, instead of making a new one, keeps 3D elements built on it attached to
    // this point.
    if (auto twin = point3D.lock()) {
        twin->setX(w.x());
        twin->setY(w.y());
        twin->setZ(w.z());
        return;
    }
    point3D = Point3D::create(design, w.x(), w.y(), w.z());
}

void Point2D::convert3Dto2D(const Eigen::Matrix4d& world2sketch) {
    auto twin = point3D.lock();
    if (!twin) return;
    double X = twin->x(), Y = twin->y(), Z = twin->z();
    Eigen::Vector4d q = world2sketch * Eigen::Vector4d(X, Y, Z, 1);
    // The negated comparisons also catch NaN.
    if (std::abs(q.x()) <= kConversionLimit && std::abs(q.y()) <= kConversionLimit) {
        p = Point2(q.x(), q.y());
        return;
    }
    // The text only when it is written: five numbers formatted for every
    // point of a far-flung script would cost more than converting it.
    if (!AppLogger::passes(AppLogLevel::warning)) return;
    using NumericFormatting::pythonRepr;
    AppLogger::log(AppLogLevel::warning, AppLogCategory::sketch,
                   "Invalid 2D conversion for point - 3D: (" + pythonRepr(X) + ", " + pythonRepr(Y) + ", " +
                       pythonRepr(Z) + ") -> 2D: (" + pythonRepr(q.x()) + ", " + pythonRepr(q.y()) + ")");
}

}  // namespace brenmoor
