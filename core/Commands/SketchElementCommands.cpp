/*
 * Carries out the script's point and line commands. Each one finds its design and named inputs,
 * makes the element and binds it to its script name for later commands to look up. The 2D commands
 * hand createSketchElement two ways of making the element, one through the sketch model and one
 * placed directly on the plane, and finish in bindSketchElement, which binds the 3D twin as well.
 */
#include <mutex>

#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchContent.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Commands/SketchElementCommands.hpp"
#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

namespace brenmoor {

namespace {

// A new sketch point's twin stays on the plane it was drawn on.
void holdOnPlane(const std::shared_ptr<Design>& design, const Point2D& point, const std::shared_ptr<Plane3D>& plane) {
    // The point holds its twin weakly, so the twin may be absent; then no constraint is made.
    const auto twin = point.point3D.lock();
    if (!twin) return;
    std::lock_guard lock(design->stateLock());
    PointOnPlane::create(design, twin, plane);
}

}  // namespace

// ---- Steps shared by the 2D geometry commands ------------------------------

void SketchElementCommands::convertIntoDesign(Element2D& element, const std::shared_ptr<Design>& design,
                                              const std::shared_ptr<Plane3D>& plane) {
    // The plane is dereferenced unchecked, so callers must pass one.
    element.convert2Dto3D(design, plane, plane->localFrame().sketch2world);
}

// createSketchElement ends here when the model's content returns no element for the index.
void SketchElementCommands::throwMissingSketch(int sketchIndex) {
    throw CADCommandError::executionFailed("No sketch has index " + std::to_string(sketchIndex));
}

// ---- Points and lines ----------------------------------------------------

void SketchElementCommands::executePoint3D(const std::string& name, double x, double y, double z) {
    const auto design = execution_.requireDesign();
    const auto point = Point3D::create(design, x, y, z);
    // A script's 3D point is a given: no solve moves it.
    point->fixAll();
    context_.setVariable(name, point);
}

void SketchElementCommands::executePoint2D(const std::string& name, double x, double y) {
    const auto design = context_.design();
    // A missing design and a missing current sketch give the same error.
    if (!design || !context_.currentSketchName()) throw CADCommandError::noDesign();
    const auto plane = execution_.currentSketchPlane(*design);

    const auto point = createSketchElement(
        [&](CommandSketchContent& content, int sketchIndex) {
            return content.createScriptPoint2D(x, y, plane, name, sketchIndex);
        },
        [&] {
            auto made = Point2D::create(x, y);
            placeDirectly(*made, name, design, plane);
            // Must follow placeDirectly, which gives the point the twin that is to be held.
            holdOnPlane(design, *made, plane);
            return made;
        });
    bindSketchElement(name, point, point->point3D.lock());
}

void SketchElementCommands::executeLine3D(const std::string& name, const std::string& p1, const std::string& p2) {
    const auto start = context_.variable<Point3D>(p1);
    const auto end = context_.variable<Point3D>(p2);
    const auto design = context_.design();
    // One error covers either point and the design, so it also appears when both points exist but
    // there is no design.
    if (!start || !end || !design) throw CADCommandError::invalidReference("Cannot find points " + p1 + " or " + p2);
    std::shared_ptr<Line3D> line;
    {
        // The inner block releases the state lock before the name is bound.
        std::lock_guard lock(design->stateLock());
        line = Line3D::create(design, start, end);
    }
    context_.setVariable(name, line);
}

void SketchElementCommands::executeLine2D(const std::string& name, const std::string& p1, const std::string& p2,
                                          bool isConstruction) {
    const auto start = context_.variable<Point2D>(p1);
    const auto end = context_.variable<Point2D>(p2);
    const auto design = context_.design();
    if (!start || !end || !design || !context_.currentSketchName()) {
        throw CADCommandError::invalidReference("Cannot find 2D points " + p1 + " or " + p2);
    }
    const auto plane = execution_.currentSketchPlane(*design);

    const auto line = createSketchElement(
        [&](CommandSketchContent& content, int sketchIndex) {
            return content.createScriptLine2D(start, end, plane, name, sketchIndex);
        },
        [&] {
            auto made = Line2D::create(start, end);
            placeDirectly(*made, name, design, plane);
            return made;
        });
    // Set after creation so that it applies whichever way the line was made.
    line->isConstruction = isConstruction;
    bindSketchElement(name, line, line->line3D.lock());
}

}  // namespace brenmoor
