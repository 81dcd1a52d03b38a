#include "Design/ObjectPropertyMapper.hpp"

#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Spline3D.hpp"

namespace brenmoor {

void ObjectPropertyMapper::record(VarRef ref, const std::string& name, const char* property) {
    dofToProperty_.insert_or_assign(ref, ObjectProperty{name, property, ref});
}

void ObjectPropertyMapper::registerPoint(const Point3D& point, const std::string& name) {
    record(point.refX, name, "x");
    record(point.refY, name, "y");
    record(point.refZ, name, "z");
}

void ObjectPropertyMapper::registerVector(const Vector3D& vector, const std::string& name) {
    registerPoint(vector, name);
}

void ObjectPropertyMapper::registerLine(const Line3D&, const std::string&) {}

void ObjectPropertyMapper::registerCircle(const Circle3D& circle, const std::string& name) {
    record(circle.sphere->refRadius, name, "radius");
}

void ObjectPropertyMapper::registerEllipse(const Ellipse3D&, const std::string&) {}

void ObjectPropertyMapper::registerSpline(const Spline3D& spline, const std::string& name) {
    for (std::size_t i = 0; i < spline.controlPoints.size(); ++i) {
        const auto& cp = spline.controlPoints[i];
        const std::string prefix = name + "_cp" + std::to_string(i);
        if (cp.inTangent) registerVector(*cp.inTangent, prefix + "_in_tangent");
        if (cp.outTangent) registerVector(*cp.outTangent, prefix + "_out_tangent");
    }
}

}  // namespace brenmoor
