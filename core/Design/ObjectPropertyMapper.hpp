#pragma once

#include <array>
#include <cstdint>
#include <deque>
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
//
// A long replay registers every point it makes while the table is read only
// now and then, so registrations are kept in order as one compact record per
// object, their names side by side in one text, and entered into the table
// when it is next read.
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

    const std::unordered_map<VarRef, ObjectProperty>& dofToProperty() const;

private:
    enum class RegisteredKind : std::uint8_t { coordinates, radius };
    // The object's name is the next nameLength bytes of pendingNames_.
    struct Registration {
        std::array<VarRef, 3> refs;
        std::uint32_t nameLength;
        RegisteredKind kind;
    };

    void enqueue(const std::string& name, const std::array<VarRef, 3>& refs, RegisteredKind kind);

    // Entered into the table in registration order, so a later name wins.
    mutable std::deque<Registration> pending_;
    mutable std::string pendingNames_;
    mutable std::unordered_map<VarRef, ObjectProperty> dofToProperty_;
};

}  // namespace brenmoor
