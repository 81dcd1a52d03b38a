/*
 * Turns one transform step of a body into a world matrix, a label, a smallest scale factor and a
 * text token. The helpers build the matrices, and matrix() picks one by the kind held in the
 * variant. Only a mirror reads the design: it finds its plane by name and takes the origin and
 * normal from the variables at the time of the call. Its matrix therefore follows the plane when
 * that moves, while its token holds just the plane's name.
 */
#include "Design/Bodies/BodyTransformSpec.hpp"

#include <algorithm>
#include <cmath>

#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/AsciiText.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

namespace {
// Joins the values with commas, so 10 and 0.5 give "10.0,0.5". A comma is added once the text
// holds something, which is from the second value on.
std::string numbers(std::initializer_list<double> values) {
    std::string text;
    for (double value : values) {
        if (!text.empty()) text += ',';
        text += NumericFormatting::pythonRepr(value);
    }
    return text;
}
Eigen::Matrix4d translation(const Eigen::Vector3d& v) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 1>(0, 3) = v;
    return m;
}

// The origin stays fixed, so a body away from it also moves: factor 2 takes a point at x = 3 to x
// = 6.
Eigen::Matrix4d scaling(const Eigen::Vector3d& v) {
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m(0, 0) = v.x();
    m(1, 1) = v.y();
    m(2, 2) = v.z();
    return m;
}

// A direction that is not finite counts as a zero one, so a broken axis or
// normal falls back like a degenerate one instead of spreading NaN.
double usableLength(const Eigen::Vector3d& v) { return v.allFinite() ? v.norm() : 0.0; }

// Rodrigues' formula in matrix form, right-handed: 90 degrees about z gives c = 0 and s = 1 and
// takes (1, 0, 0) to (0, 1, 0).
Eigen::Matrix4d rotation(const Eigen::Vector3d& axis, double angleDeg, const Eigen::Vector3d& center) {
    const double length = usableLength(axis);
    // Without a usable axis there is no turn at all, whereas reflection() falls back to the z
    // direction.
    if (length <= 1e-12) return Eigen::Matrix4d::Identity();
    const Eigen::Vector3d k = axis / length;
    const double theta = angleDeg * M_PI / 180.0;
    const double c = std::cos(theta), s = std::sin(theta), t = 1 - c;
    const double x = k.x(), y = k.y(), z = k.z();
    Eigen::Matrix4d r = Eigen::Matrix4d::Identity();
    r.block<3, 3>(0, 0) << c + x * x * t, x * y * t - z * s, x * z * t + y * s,  //
        x * y * t + z * s, c + y * y * t, y * z * t - x * s,                     //
        x * z * t - y * s, y * z * t + x * s, c + z * z * t;
    // Read from right to left: the center moves to the origin, the turn is applied, and the center
    // moves back, so it stays fixed.
    return translation(center) * r * translation(-center);
}

// Mirrors about the plane through point: x becomes x - 2((x - point)·n)n. For the plane z = 5 the
// fourth column adds 10, so a point at z = 7 goes to -7 + 10 = 3.
Eigen::Matrix4d reflection(const Eigen::Vector3d& point, const Eigen::Vector3d& normal) {
    const double length = usableLength(normal);
    const Eigen::Vector3d n = length <= 1e-12 ? Eigen::Vector3d(0, 0, 1) : Eigen::Vector3d(normal / length);
    Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
    m.block<3, 3>(0, 0) -= 2.0 * n * n.transpose();
    m.block<3, 1>(0, 3) = 2.0 * point.dot(n) * n;
    return m;
}

// "xy", "yz" and "zx" (any case) are the standard planes; any other name is
// compared in lower case with the design's plane names, first match wins.
std::shared_ptr<Plane3D> plane(const std::string& named, const Design& design) {
    const std::string lower = AsciiText::lowercased(named);
    std::optional<std::size_t> index;
    // The standard names are tested first, so a design plane that bears one of them is not looked
    // up by its name.
    if (lower == "xy")
        index = 0;
    else if (lower == "yz")
        index = 1;
    else if (lower == "zx")
        index = 2;
    else {
        const auto& names = design.referenceSystem().names();
        for (std::size_t i = 0; i < names.size() && !index; ++i) {
            if (AsciiText::lowercased(names[i]) == lower) index = i;
        }
    }
    const auto& planes = design.referenceSystem().list();
    // The index found among the names is used in the plane list, so both must have the same order.
    // An index past the end gives null, which the caller has to check.
    if (!index || *index >= planes.size()) return nullptr;
    return planes[*index];
}

// A variable without a value counts as 0. A normal read as all zeros then makes reflection() use
// the z direction.
Eigen::Vector3d readVector(const Design& design, VarRef x, VarRef y, VarRef z) {
    auto read = [&](VarRef ref) { return design.variables().variableValue(ref).value_or(0.0); };
    return {read(x), read(y), read(z)};
}

Eigen::Matrix4d mirrorMatrix(const std::string& planeName, const Design& design) {
    const auto found = plane(planeName, design);
    if (!found) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::design,
                       "Mirror plane '" + planeName + "' not found; using identity transform.");
        return Eigen::Matrix4d::Identity();
    }
    const auto& o = *found->origin;
    const auto& n = *found->normal;
    return reflection(readVector(design, o.refX, o.refY, o.refZ), readVector(design, n.refX, n.refY, n.refZ));
}
}  // namespace

Eigen::Matrix4d BodyTransformSpec::rotationMatrix(const Eigen::Vector3d& axis, double angleDeg,
                                                  const Eigen::Vector3d& center) {
    return rotation(axis, angleDeg, center);
}

Eigen::Matrix4d BodyTransformSpec::matrix(const Design& design) const {
    if (const auto* t = std::get_if<Translate>(&step)) return translation(t->vector);
    if (const auto* r = std::get_if<Rotate>(&step)) return rotation(r->axis, r->angleDeg, r->center);
    if (const auto* s = std::get_if<Scale>(&step)) return scaling(s->factors);
    if (const auto* m = std::get_if<Mirror>(&step)) return mirrorMatrix(m->planeName, design);
    // Copy ends here, as it does not move the body. A new kind without its own test above would
    // also get the identity and still build, unlike in opLabel().
    return Eigen::Matrix4d::Identity();
}

std::string BodyTransformSpec::opLabel() const {
    // One handler per step kind: a kind added without its label does not build.
    return std::visit(Overloaded{[](const Translate&) { return "move"; }, [](const Rotate&) { return "rotate"; },
                                 [](const Scale&) { return "scale"; }, [](const Mirror&) { return "mirror"; },
                                 [](const Copy&) { return "copy"; }},
                      step);
}

// Signs are dropped because a negative factor only flips the body: factors -3, 0.5 and 2 give 0.5.
double BodyTransformSpec::minScale() const {
    if (const auto* scale = std::get_if<Scale>(&step)) {
        return std::min({std::fabs(scale->factors.x()), std::fabs(scale->factors.y()), std::fabs(scale->factors.z())});
    }
    return 1.0;
}

// The leading letter keeps kinds with equal numbers apart: a move and a scale by 1, 2, 3 give
// "t:1.0,2.0,3.0" and "s:1.0,2.0,3.0".
std::string BodyTransformSpec::signatureToken() const {
    if (const auto* t = std::get_if<Translate>(&step)) {
        return "t:" + numbers({t->vector.x(), t->vector.y(), t->vector.z()});
    }
    if (const auto* r = std::get_if<Rotate>(&step)) {
        return "r:" + numbers({r->axis.x(), r->axis.y(), r->axis.z(), r->angleDeg, r->center.x(), r->center.y(),
                               r->center.z()});
    }
    if (const auto* s = std::get_if<Scale>(&step)) {
        return "s:" + numbers({s->factors.x(), s->factors.y(), s->factors.z()});
    }
    if (const auto* m = std::get_if<Mirror>(&step)) return "m:" + m->planeName;
    return "c";
}

}  // namespace brenmoor
