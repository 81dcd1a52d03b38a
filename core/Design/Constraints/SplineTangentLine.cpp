/*
 * Makes a spline's control point lie on a line, with the chord between its neighbours parallel to
 * it. The constraint is built from an index, or from a point whose index is looked up first. On
 * each update the current positions give three residuals for the touch and, when the chord has
 * length, three more for the direction, all with analytic derivatives. Input without a usable
 * index, chord or line goes to markUnsatisfied before any residual is added.
 */
#include "Design/Constraints/SplineTangentLine.hpp"

#include <Eigen/Geometry>
#include <cmath>

#include "Design/Constraints/ConstraintGeometry.hpp"

namespace brenmoor {

using constraint_geometry::ref;

std::shared_ptr<SplineTangentLine> SplineTangentLine::create(const std::shared_ptr<Design>& design,
                                                             std::shared_ptr<Spline3D> spline,
                                                             std::shared_ptr<Line3D> line,
                                                             std::int64_t controlPointIndex) {
    // The spline is copied into the constraint, not moved, because its control point is still
    // needed below.
    auto constraint = registered([&] { return SplineTangentLine(design, spline, std::move(line), controlPointIndex); });
    if (controlPointIndex >= 0 && controlPointIndex < spline->pointCount()) {
        spline->controlPoints[controlPointIndex].tangentMode = SplineControlPoint3D::TangentMode::smooth;
    }
    return constraint;
}

std::shared_ptr<SplineTangentLine> SplineTangentLine::create(const std::shared_ptr<Design>& design,
                                                             std::shared_ptr<Spline3D> spline,
                                                             std::shared_ptr<Line3D> line,
                                                             const Point3D& controlPoint) {
    // Without a match the index is -1, so the constraint is still created and update reports it as
    // unsatisfied.
    int index = findControlPointIndex(*spline, controlPoint);
    return create(design, std::move(spline), std::move(line), index);
}

int SplineTangentLine::findControlPointIndex(const Spline3D& spline, const Point3D& point) {
    Eigen::Vector3d p = point.toVector();
    for (int i = 0; i < spline.pointCount(); ++i) {
        if ((spline.controlPoints[i].position->toVector() - p).norm() < 1e-6) return i;
    }
    return -1;
}

void SplineTangentLine::markUnsatisfied() {
    // Unsatisfied, yet nothing for the solver to move.
    finalizeUnsatisfied(1e6);
}

void SplineTangentLine::update() {
    int n = spline->pointCount();
    // The neighbour chord needs two control points; a single one would name a
    // neighbour that does not exist.
    if (controlPointIndex < 0 || controlPointIndex >= n || n < 2) {
        markUnsatisfied();
        return;
    }
    auto i = static_cast<int>(controlPointIndex);
    Eigen::Vector3d a = line->p1->toVector();
    Eigen::Vector3d d = line->p2->toVector() - a;
    double l = d.dot(d);
    // l is the squared length, so this bound rejects lines shorter than about 1e-12.
    if (l <= 1e-24) {
        markUnsatisfied();
        return;
    }
    const Point3D& point = *spline->controlPoints[i].position;
    // The neighbour pair: at an end, the end point and its one neighbour.
    int ia = i == 0 ? 0 : i == n - 1 ? n - 2 : i - 1;
    // With five control points, index 0 uses the pair 0 and 1, index 2 uses 1 and 3, and index 4
    // uses 3 and 4.
    int ib = i == 0 ? 1 : i == n - 1 ? n - 1 : i + 1;
    const Point3D& before = *spline->controlPoints[ia].position;
    const Point3D& after = *spline->controlPoints[ib].position;
    Eigen::Vector3d chord = after.toVector() - before.toVector();
    Eigen::Vector3d w = point.toVector() - a;
    // The cross product is the line's length times the point's offset from it. For a line from the
    // origin to (2, 0, 0) and a point (1, 3, 0) it is (0, 0, 6), and dividing by 2 gives the
    // distance 3.
    Eigen::Vector3d c = d.cross(w);
    double length = std::sqrt(l);
    double length3 = length * length * length;
    bool withDirection = chord.dot(chord) > 1e-24;

    beginUpdate();
    for (int m = 0; m < 3; ++m) addResidual(c[m] / length).reserve(9);
    double chordLength = 0, chordLength3 = 0;
    Eigen::Vector3d sine = Eigen::Vector3d::Zero();
    if (withDirection) {
        chordLength = chord.norm();
        chordLength3 = chordLength * chordLength * chordLength;
        // Divided by both lengths this has the size of the sine of the angle, so a chord running
        // against the line satisfies it as well.
        sine = chord.cross(d);
        for (int m = 0; m < 3; ++m) addResidual(sine[m] / (length * chordLength)).reserve(12);
    }
    // Entries add up: the touching point may also be a neighbour.
    for (int k = 0; k < 3; ++k) {
        Eigen::Vector3d e = Eigen::Vector3d::Unit(k);
        // Quotient rule: changing d alters both the cross product and the length it is divided by,
        // while w appears in the cross product alone.
        Eigen::Vector3d gd = e.cross(w) / length - c * d[k] / length3;
        Eigen::Vector3d gw = d.cross(e) / length;
        for (int m = 0; m < 3; ++m) {
            auto& touching = row(m);
            // p1 is subtracted in both d and w, so it takes the negative of both derivatives.
            touching.add(ref(*line->p1, k), -gd[m] - gw[m]);
            touching.add(ref(*line->p2, k), gd[m]);
            touching.add(ref(point, k), gw[m]);
        }
        // Rows 3 to 5 exist only when the chord has length.
        if (!withDirection) continue;
        Eigen::Vector3d ht = e.cross(d) / (length * chordLength) - sine * chord[k] / (length * chordLength3);
        Eigen::Vector3d hd = chord.cross(e) / (length * chordLength) - sine * d[k] / (length3 * chordLength);
        for (int m = 0; m < 3; ++m) {
            auto& direction = row(3 + m);
            direction.add(ref(before, k), -ht[m]);
            direction.add(ref(after, k), ht[m]);
            direction.add(ref(*line->p1, k), -hd[m]);
            direction.add(ref(*line->p2, k), hd[m]);
        }
    }
    finalizeUpdate();
}

std::vector<VarRef> SplineTangentLine::allRefs() const {
    auto refs = spline->allRefs();
    auto lineRefs = line->allRefs();
    refs.insert(refs.end(), lineRefs.begin(), lineRefs.end());
    return refs;
}

std::string SplineTangentLine::duplicateKey() const {
    return Constraint::duplicateKey() + "|index " + std::to_string(controlPointIndex);
}

}  // namespace brenmoor
