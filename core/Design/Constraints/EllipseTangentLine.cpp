/*
 * Holds an ellipse, given by two foci and a point on it, tangent to a line through two residuals
 * per solver pass. The first compares the focal distance sum at the touching point Q with the sum
 * at the ellipse's own point; the second makes the line direction perpendicular to the normal at
 * Q. create seeds the line parameter that places Q, update moves along with it, and
 * projectedTangencyCandidate reads the same parameter back for display in a sketch plane.
 */
#include "Design/Constraints/EllipseTangentLine.hpp"

#include "Design/Constraints/ConstraintGeometry.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"

namespace brenmoor {

using constraint_geometry::ref;

namespace {
// The part of d across the unit vector u, divided by the distance q.
Eigen::Vector3d projected(const Eigen::Vector3d& d, const Eigen::Vector3d& u, double q) {
    return (d - u * d.dot(u)) / q;
}

// Derivative of S / D given the derivatives q of q1 + q2 and p of s1 + s2.
double normalizedResidualGradient(double q, double p, double s, double dd) {
    // The quotient rule with S = Q - P and D = Q + P, where Q and P are the two focal sums; hence
    // q - p above and q + p in the second term.
    return ((q - p) * dd - s * (q + p)) / (dd * dd);
}
}  // namespace

std::shared_ptr<EllipseTangentLine> EllipseTangentLine::create(const std::shared_ptr<Design>& design,
                                                               std::shared_ptr<Ellipse3D> ellipse,
                                                               std::shared_ptr<Line3D> line,
                                                               std::shared_ptr<Point3D> anchorPoint) {
    Eigen::Vector3d a = line->p1->toVector();
    Eigen::Vector3d d = line->p2->toVector() - a;
    Eigen::Vector3d m(ellipse->centerX(), ellipse->centerY(), ellipse->centerZ());
    double l = d.dot(d);
    // For p1 (0,0,0), p2 (10,0,0) and centre (4,3,0) this is 40 / 100 = 0.4. A line shorter than
    // about 1e-12 has no usable direction, so the parameter starts at p1.
    double t0 = l > 1e-24 ? (m - a).dot(d) / l : 0.0;
    VarRef t = design->variables().makeVarRef(t0);
    return registered(
        [&] { return EllipseTangentLine(design, std::move(ellipse), std::move(line), t, std::move(anchorPoint)); });
}

void EllipseTangentLine::update() {
    Eigen::Vector3d a = line->p1->toVector();
    Eigen::Vector3d d = line->p2->toVector() - a;
    Eigen::Vector3d f1 = ellipse->focus1->toVector();
    Eigen::Vector3d f2 = ellipse->focus2->toVector();
    Eigen::Vector3d p = ellipse->point->toVector();
    double t = value(refLineParameter);
    double l = d.dot(d);
    beginUpdate();
    // A line without length has no direction to be tangent to, so this pass adds no residuals;
    // beginUpdate and finalizeUpdate still run as a pair.
    if (l <= 1e-24) {
        finalizeUpdate();
        return;
    }
    // Keeps the divisions below finite when Q or the ellipse's point sits on a focus; the unit
    // vector there then comes out as zero.
    auto floored = [](double x) { return x > 1e-12 ? x : 1e-12; };
    Eigen::Vector3d q = a + t * d;
    double q1 = floored((q - f1).norm()), q2 = floored((q - f2).norm());
    double s1 = floored((p - f1).norm()), s2 = floored((p - f2).norm());
    Eigen::Vector3d u1 = (q - f1) / q1, u2 = (q - f2) / q2;
    // The sum of the unit vectors from both foci to a point on an ellipse is normal to the ellipse
    // there.
    Eigen::Vector3d g = u1 + u2;
    double sum = (q1 + q2) - (s1 + s2);
    double dd = s1 + s2 + q1 + q2 + 1e-12;
    double n = std::sqrt(l + 1e-12);
    double n3 = n * n * n;
    double dg = d.dot(g);

    // Entries are written, not added: a repeated reference keeps the last value.
    auto& row0 = addResidual(sum / dd);
    row0.reserve(16);
    Eigen::Vector3d pf1 = (p - f1) / s1, pf2 = (p - f2) / s2;
    for (int k = 0; k < 3; ++k) row0.set(ref(*line->p1, k), normalizedResidualGradient((1 - t) * g[k], 0, sum, dd));
    for (int k = 0; k < 3; ++k) row0.set(ref(*line->p2, k), normalizedResidualGradient(t * g[k], 0, sum, dd));
    // A focus enters both sums, so it needs both derivatives, while the line's ends move only Q's
    // sum and the ellipse's point only its own.
    for (int k = 0; k < 3; ++k)
        row0.set(ref(*ellipse->focus1, k), normalizedResidualGradient(-u1[k], -pf1[k], sum, dd));
    for (int k = 0; k < 3; ++k)
        row0.set(ref(*ellipse->focus2, k), normalizedResidualGradient(-u2[k], -pf2[k], sum, dd));
    for (int k = 0; k < 3; ++k)
        row0.set(ref(*ellipse->point, k), normalizedResidualGradient(0, pf1[k] + pf2[k], sum, dd));
    row0.set(refLineParameter, normalizedResidualGradient(g.dot(d), 0, sum, dd));

    auto& row1 = addResidual(dg / n);
    row1.reserve(13);
    // How d·u1 and d·u2 change as Q moves; each focus gets the opposite sign.
    Eigen::Vector3d k1 = projected(d, u1, q1), k2 = projected(d, u2, q2);
    Eigen::Vector3d hh = k1 + k2;
    // p1 and p2 act three ways: they change d, they carry Q by 1 - t and t, and they change the
    // length n in the divisor.
    Eigen::Vector3d ga = (-g + (1 - t) * hh) / n + d * dg / n3;
    Eigen::Vector3d gb = (g + t * hh) / n - d * dg / n3;
    for (int k = 0; k < 3; ++k) row1.set(ref(*line->p1, k), ga[k]);
    for (int k = 0; k < 3; ++k) row1.set(ref(*line->p2, k), gb[k]);
    for (int k = 0; k < 3; ++k) row1.set(ref(*ellipse->focus1, k), -k1[k] / n);
    for (int k = 0; k < 3; ++k) row1.set(ref(*ellipse->focus2, k), -k2[k] / n);
    row1.set(refLineParameter, d.dot(hh) / n);
    finalizeUpdate();
}

// The anchor's variables are left out because no residual depends on them; directElements still
// names the anchor as an element.
std::vector<VarRef> EllipseTangentLine::allRefs() const {
    auto refs = ellipse->allRefs();
    auto lineRefs = line->allRefs();
    refs.insert(refs.end(), lineRefs.begin(), lineRefs.end());
    refs.push_back(refLineParameter);
    return refs;
}

std::vector<const Element3D*> EllipseTangentLine::directElements() const {
    if (anchorPoint) return {ellipse.get(), line.get(), anchorPoint.get()};
    return {ellipse.get(), line.get()};
}

std::optional<EllipseTangentLine::TangencyAnchorCandidate> EllipseTangentLine::projectedTangencyCandidate(
    const Plane3D& plane) const {
    PlaneFrame frame = plane.localFrame();
    Eigen::Vector2d a = frame.toSketch(line->p1->toVector());
    Eigen::Vector2d d = frame.toSketch(line->p2->toVector()) - a;
    double dd = d.dot(d);
    if (dd <= 1e-12) return std::nullopt;
    if (anchorPoint) {
        Eigen::Vector2d anchor = frame.toSketch(anchorPoint->toVector());
        // The anchor is reported where it is, even off the line, and only the parameter is
        // projected: with a (0,0), d (4,0) and anchor (3,1) the parameter is 12 / 16 = 0.75.
        return TangencyAnchorCandidate{{anchor.x(), anchor.y()}, (anchor - a).dot(d) / dd};
    }
    double t = value(refLineParameter);
    Eigen::Vector2d point = a + t * d;
    return TangencyAnchorCandidate{{point.x(), point.y()}, t};
}

}  // namespace brenmoor
