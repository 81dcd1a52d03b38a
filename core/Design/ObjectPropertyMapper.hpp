#pragma once

#include <string>
#include <unordered_map>

#include "Design/VariableTable.hpp"

namespace brenmoor {

class Point3D;
class Vector3D;
class Line3D;
class Circle3D;
class Ellipse3D;
class Spline3D;

// Which script object and which of its properties a variable belongs to.
struct ObjectProperty {
    std::string objectName;
    std::string propertyName;
    VarRef dofRef = toVarRef(-1);

    friend bool operator==(const ObjectProperty&, const ObjectProperty&) = default;
};

// Maps variable references to the script-visible properties that own them:
// a point named p1 owns its coordinates as p1's "x", "y" and "z". A reference
// has at most one entry; registering it again replaces the entry. Used on the
// main thread only.
class ObjectPropertyMapper {
public:
    void registerPoint(const Point3D& point, const std::string& name);
    void registerVector(const Vector3D& vector, const std::string& name);
    // Lines and ellipses record nothing: their points are registered by themselves.
    void registerLine(const Line3D& line, const std::string& name);
    // The radius only; the centre is registered as a point of its own.
    void registerCircle(const Circle3D& circle, const std::string& name);
    void registerEllipse(const Ellipse3D& ellipse, const std::string& name);
    // Each control point's handles, in-tangent first, as name_cp<i>_in_tangent
    // and name_cp<i>_out_tangent; the positions are registered as points.
    void registerSpline(const Spline3D& spline, const std::string& name);

    const std::unordered_map<VarRef, ObjectProperty>& dofToProperty() const { return dofToProperty_; }

private:
    void record(VarRef ref, const std::string& name, const char* property);

    std::unordered_map<VarRef, ObjectProperty> dofToProperty_;
};

}  // namespace brenmoor
