// Sketch planes through three points of the script.

#include <Eigen/Geometry>
#include <array>
#include <cmath>

#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/SketchEditCommands.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/AsciiText.hpp"

namespace brenmoor {

namespace {

// A 3D point, or a sketch point's 3D twin.
std::shared_ptr<Point3D> resolvePoint3D(const CADCommandContext& context, const std::string& name) {
    if (auto point = context.variable<Point3D>(name)) return point;
    if (const auto sketchPoint = context.variable<Point2D>(name)) {
        if (auto twin = sketchPoint->point3D.lock()) return twin;
    }
    throw CADCommandError::invalidReference("Cannot resolve 3D point for '" + name + "'");
}

Eigen::Vector3d positionOf(const Design& design, const Point3D& point) {
    const auto read = [&](VarRef ref) { return design.variables().variableValue(ref).value_or(0.0); };
    return {read(point.refX), read(point.refY), read(point.refZ)};
}

bool namesSketchPlane(const Design& design, const std::string& name) {
    const std::string wanted = AsciiText::lowercased(name);
    for (const auto& existing : design.referenceSystem().names()) {
        if (AsciiText::lowercased(existing) == wanted) return true;
    }
    return false;
}

}  // namespace

void SketchEditCommands::executeCreateSketchPlane(const std::string& name, const std::string& point1,
                                                  const std::string& point2, const std::string& point3) {
    const auto design = execution_.requireDesign();
    // Plane names are looked up ignoring case, first match winning: a second
    // plane of the same name would be drawn into by one spelling and converted
    // through by another.
    if (namesSketchPlane(*design, name)) {
        throw CADCommandError::invalidReference("A sketch plane named '" + name + "' already exists");
    }
    const std::array<std::shared_ptr<Point3D>, 3> points{
        resolvePoint3D(context_, point1), resolvePoint3D(context_, point2), resolvePoint3D(context_, point3)};
    const Eigen::Vector3d first = positionOf(*design, *points[0]);
    const Eigen::Vector3d a = positionOf(*design, *points[1]) - first;
    const Eigen::Vector3d b = positionOf(*design, *points[2]) - first;
    Eigen::Vector3d normal = a.cross(b);
    // No tolerance: only a zero cross product divides into non-finite parts.
    normal *= 1.0 / std::sqrt(normal.dot(normal));
    if (!normal.allFinite()) {
        throw CADCommandError::invalidReference("The 3 points are collinear — cannot define a plane");
    }

    const auto origin = Point3D::create(design, first.x(), first.y(), first.z());
    origin->fixAll();
    const auto normalVector = Vector3D::create(design, normal.x(), normal.y(), normal.z());
    normalVector->fixAll();
    std::shared_ptr<Plane3D> plane;
    {
        std::lock_guard lock(design->stateLock());
        plane = Plane3D::create(design, origin, normalVector);
    }
    plane->fixAll();
    plane->definingPoints = points;

    // The sketch model also gives the plane its storage and its fixed origin
    // point, which the script reaches as "origin_" + the name as written.
    if (const auto model = execution_.sketchModel()) {
        model->addSketchPlane(plane, name);
        const auto origins = model->content().allOriginPointsByName();
        const auto origin = origins.find("origin_" + AsciiText::lowercased(name));
        if (origin != origins.end()) context_.setVariable("origin_" + name, origin->second);
    } else {
        design->referenceSystem().add(plane, name);
    }
    context_.setSymbol(name, CADSymbolValue(plane));
    AppLogger::log(
        AppLogLevel::info, AppLogCategory::design, "Custom sketch plane '" + name + "' created from 3 points");
}

}  // namespace brenmoor
