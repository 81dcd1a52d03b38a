/*
 * Stores registrations as compact records and builds the lookup table only when it is read. The
 * register methods go through enqueue, which appends a record and its name's bytes; dofToProperty
 * later walks both in step, enters them and empties them. Records and name text must therefore
 * grow and be cleared together.
 */
#include "Design/ObjectPropertyMapper.hpp"

#include <limits>

#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Utilities/Check.hpp"

namespace brenmoor {

// Const for callers, yet it moves pending records into the table. The returned reference is to the
// live table, which a later call may change.
const std::unordered_map<VarRef, ObjectProperty>& ObjectPropertyMapper::dofToProperty() const {
    static constexpr std::array<const char*, 3> coordinateNames{"x", "y", "z"};
    std::size_t nameStart = 0;
    for (const auto& registration : pending_) {
        // Names have no separators, only lengths: "p1" and "c10" are held as "p1c10" and cut at 0
        // and 2.
        const std::string objectName = pendingNames_.substr(nameStart, registration.nameLength);
        nameStart += registration.nameLength;
        const auto enter = [&](VarRef ref, const char* property) {
            dofToProperty_.insert_or_assign(ref, ObjectProperty{objectName, property, ref});
        };
        if (registration.kind == RegisteredKind::radius) {
            enter(registration.refs[0], "radius");
        } else {
            for (std::size_t axis = 0; axis < coordinateNames.size(); ++axis) {
                enter(registration.refs[axis], coordinateNames[axis]);
            }
        }
    }
    pending_.clear();
    pendingNames_.clear();
    return dofToProperty_;
}

void ObjectPropertyMapper::enqueue(const std::string& name, const std::array<VarRef, 3>& refs, RegisteredKind kind) {
    // Checked before anything is appended; a truncated length would shift the name of every later
    // record.
    BRENMOOR_CHECK(name.size() <= std::numeric_limits<std::uint32_t>::max(), "an object name fits its length field");
    pending_.push_back({refs, static_cast<std::uint32_t>(name.size()), kind});
    pendingNames_ += name;
}

void ObjectPropertyMapper::registerPoint(const Point3D& point, const std::string& name) {
    enqueue(name, {point.refX, point.refY, point.refZ}, RegisteredKind::coordinates);
}

void ObjectPropertyMapper::registerVector(const Vector3D& vector, const std::string& name) {
    // A vector is recorded as a point, so its components also appear as "x", "y" and "z".
    registerPoint(vector, name);
}

void ObjectPropertyMapper::registerLine(const Line3D&, const std::string&) {}

void ObjectPropertyMapper::registerCircle(const Circle3D& circle, const std::string& name) {
    // The record has room for three references; the radius fills all of them and only the first is
    // read.
    const VarRef radius = circle.sphere->refRadius;
    enqueue(name, {radius, radius, radius}, RegisteredKind::radius);
}

void ObjectPropertyMapper::registerEllipse(const Ellipse3D&, const std::string&) {}

void ObjectPropertyMapper::registerSpline(const Spline3D& spline, const std::string& name) {
    for (std::size_t i = 0; i < spline.controlPoints.size(); ++i) {
        const auto& cp = spline.controlPoints[i];
        const std::string prefix = name + "_cp" + std::to_string(i);
        // A missing tangent is skipped but i still advances, so the number in a name is the
        // control point's own index.
        if (cp.inTangent) registerVector(*cp.inTangent, prefix + "_in_tangent");
        if (cp.outTangent) registerVector(*cp.outTangent, prefix + "_out_tangent");
    }
}

}  // namespace brenmoor
