/*
 * Builds 2D sketch elements with their 3D twins and enters them in the sketch model, the command
 * log and the property mapper. Each create method takes the same path: check the sketch index,
 * make the 2D element, convert it with the plane's sketch-to-world frame, then hand it to
 * persistSketchGeometry, which stores and names it. The index check comes first because the
 * conversion is given the design, so a refusal leaves nothing there. The sketch model is held
 * weakly and locked at each use; once it is gone, elements are still built but enter no sketch.
 */
#include "Sketch/GeometryFactory.hpp"

#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Element3DKinds.hpp"
#include "Design/ObjectPropertyMapper.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/ElementKinds.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/Overloaded.hpp"

namespace brenmoor {

// The model owns its factory, so the weak pointer avoids a reference cycle. The mapper is not
// fetched here but on its first use.
GeometryFactory::GeometryFactory(std::shared_ptr<Design> design, std::weak_ptr<SketchModel> sketchModel)
    : design_(std::move(design)), sketchModel_(std::move(sketchModel)) {}

// Binds once and keeps the result for the factory's life. If the first call comes after the model
// is gone, the fresh mapper made here is the one every later call returns. The model's own mapper
// must not be null, since the result is dereferenced without a check.
ObjectPropertyMapper& GeometryFactory::objectPropertyMapper() {
    if (!objectPropertyMapper_) {
        if (auto model = sketchModel_.lock()) {
            objectPropertyMapper_ = model->objectPropertyMapper();
        } else {
            objectPropertyMapper_ = std::make_shared<ObjectPropertyMapper>();
        }
    }
    return *objectPropertyMapper_;
}

// With no index given, the active one is checked: if currentSketchIndex() is 2, sketch 2 must have
// storage. The create methods call this before they build anything.
bool GeometryFactory::refusesSketchIndex(std::optional<int> sketchIndex) const {
    auto model = sketchModel_.lock();
    if (!model) return false;  // nothing is added to a sketch then
    int index = sketchIndex.value_or(model->currentSketchIndex());
    if (model->sketchStore().sketchStorage(index)) return false;
    AppLogger::log(AppLogLevel::warning, AppLogCategory::design,
                   "No sketch has index " + std::to_string(index) + "; the element was not created.");
    return true;
}

// The order matters: a given name is set, the element is stored, an automatic name may follow,
// then postAdd runs, then the completion steps, and last the given name's properties are
// registered. The prefix, such as "p" or "l", is used only for automatic names. addToSketch is the
// SketchStore member that matches the element's kind.
template <typename Element>
void GeometryFactory::persistSketchGeometry(const std::shared_ptr<Element>& element,
                                            const std::optional<std::string>& variableName,
                                            std::optional<int> sketchIndex, const std::string& prefix,
                                            bool (SketchStore::*addToSketch)(const std::shared_ptr<Element>&,
                                                                             std::optional<int>),
                                            const PostAdd& postAdd, bool shouldCompleteGeometry) {
    if (auto model = sketchModel_.lock()) {
        auto& logger = *model->commandLogger();
        // Named before it is added, so the line written while adding uses the name.
        if (variableName) logger.setVariableName(element, *variableName);
        // The same fallback as in refusesSketchIndex, so the sketch that was checked is the one
        // that receives the element as long as the active index has not changed in between.
        int index = sketchIndex.value_or(model->currentSketchIndex());
        // A refused add returns from the whole routine: no automatic name, no postAdd, no
        // completion and no property registration follow.
        if (!((model->sketchStore()).*addToSketch)(element, index)) return;
        // An automatic name is set only while UI logging is on and only when the logger has none
        // for this element, so a name it already holds is not replaced.
        if (!variableName && model->replay().isUILoggingEnabled() && !logger.existingVariableName(element)) {
            logger.setVariableName(element, model->naming().allocatedSymbolName(element, prefix));
        }
        // Points, lines, circles and arcs pass nullptr, which makes an empty std::function that
        // tests false here. Ellipses and splines use the hook to register the points they are
        // built from.
        if (postAdd) postAdd(*model);
        if (shouldCompleteGeometry) {
            // Commands and the model's own edits make these, with no view
            // and so no pixels behind them: only points at one place merge.
            model->edits().autoMergeOverlappingPoints(0);
            // Runs after the merge so that detection works on the merged points; the change is
            // announced once both are done.
            model->updateAreaDetection(false);
            model->didChange.markChanged();
        }
    }
    // Only a given name is entered here; an automatic one waits for the
    // element's first use by name.
    registerGeometryProperties(*element, variableName);
}

// The plane must not be null, as its frame is read from the dereferenced pointer. A point passes
// false for completion, so adding many in a row starts no merge or area detection from here.
std::shared_ptr<Point2D> GeometryFactory::createPoint2D(double x, double y, const std::shared_ptr<Plane3D>& plane,
                                                        const std::optional<std::string>& variableName,
                                                        std::optional<int> sketchIndex) {
    if (refusesSketchIndex(sketchIndex)) return nullptr;
    auto point = Point2D::create(x, y);
    point->convert2Dto3D(design_, plane, frames_.frameOf(*plane).sketch2world);
    // The twin is looked up after the conversion and is held weakly, so it is locked first;
    // without a live twin there is nothing to tie to the plane.
    if (auto twin = point->point3D.lock()) design_->ensurePointOnPlane(twin, plane);
    persistSketchGeometry(point, variableName, sketchIndex, "p", &SketchStore::addScriptPoint, nullptr, false);
    return point;
}

// Takes points that exist already. Like createPoint2D it skips the completion steps, but it makes
// no ensurePointOnPlane call of its own for the endpoints.
std::shared_ptr<Line2D> GeometryFactory::createLine2D(const std::shared_ptr<Point2D>& point1,
                                                      const std::shared_ptr<Point2D>& point2,
                                                      const std::shared_ptr<Plane3D>& plane,
                                                      const std::optional<std::string>& variableName,
                                                      std::optional<int> sketchIndex) {
    if (refusesSketchIndex(sketchIndex)) return nullptr;
    auto line = Line2D::create(point1, point2);
    line->convert2Dto3D(design_, plane, frames_.frameOf(*plane).sketch2world);
    persistSketchGeometry(line, variableName, sketchIndex, "l", &SketchStore::addScriptLine, nullptr, false);
    return line;
}

// Follows the path of createLine2D, with the centre as the only point. Without a given name, the
// circle's properties are not registered at the end of persistSketchGeometry.
std::shared_ptr<Circle2D> GeometryFactory::createCircle2D(const std::shared_ptr<Point2D>& center, double radius,
                                                          const std::shared_ptr<Plane3D>& plane,
                                                          const std::optional<std::string>& variableName,
                                                          std::optional<int> sketchIndex) {
    if (refusesSketchIndex(sketchIndex)) return nullptr;
    auto circle = Circle2D::create(center, radius);
    circle->convert2Dto3D(design_, plane, frames_.frameOf(*plane).sketch2world);
    persistSketchGeometry(circle, variableName, sketchIndex, "c", &SketchStore::addScriptCircle, nullptr, false);
    return circle;
}

// An ellipse is defined by two foci and a third point. Unlike points, lines and circles it asks
// for completion, so overlapping points are merged and areas updated before it is returned.
std::shared_ptr<Ellipse2D> GeometryFactory::createEllipse2D(const std::shared_ptr<Point2D>& focus1,
                                                            const std::shared_ptr<Point2D>& focus2,
                                                            const std::shared_ptr<Point2D>& point,
                                                            const std::shared_ptr<Plane3D>& plane,
                                                            const std::optional<std::string>& variableName,
                                                            std::optional<int> sketchIndex) {
    if (refusesSketchIndex(sketchIndex)) return nullptr;
    auto ellipse = Ellipse2D::create(focus1, focus2, point);
    ellipse->convert2Dto3D(design_, plane, frames_.frameOf(*plane).sketch2world);
    // Runs inside persistSketchGeometry, before this method returns, so capturing this is sound.
    // It registers the three points only; the ellipse itself is registered afterwards, and only
    // under a given name.
    auto postAdd = [this, ellipse](SketchModel& model) {
        if (!ellipse->ellipse3D) return;
        for (const auto& p : {ellipse->focus1, ellipse->focus2, ellipse->point}) {
            if (auto twin = p->point3D.lock())
                objectPropertyMapper().registerPoint(*twin, model.naming().allocatedSymbolName(p, "p"));
        }
    };
    persistSketchGeometry(ellipse, variableName, sketchIndex, "e", &SketchStore::addScriptEllipse, postAdd, true);
    return ellipse;
}

std::shared_ptr<Spline2D> GeometryFactory::createSpline2D(const std::vector<std::shared_ptr<Point2D>>& points,
                                                          bool closed, const std::shared_ptr<Plane3D>& plane,
                                                          const std::optional<std::string>& variableName,
                                                          std::optional<int> sketchIndex) {
    if (refusesSketchIndex(sketchIndex)) return nullptr;
    auto spline = Spline2D::create(points, closed);
    spline->convert2Dto3D(design_, plane, frames_.frameOf(*plane).sketch2world);
    // Registers the spline itself as well as its control points. With four control points whose
    // twins are alive that makes five entries, and a given name adds one more registration of the
    // spline at the end of persistSketchGeometry.
    auto postAdd = [this, spline](SketchModel& model) {
        if (!spline->spline3D) return;
        auto& mapper = objectPropertyMapper();
        mapper.registerSpline(*spline->spline3D, model.naming().allocatedSymbolName(spline, "s"));
        for (const auto& cp : spline->controlPoints()) {
            if (auto twin = cp.position->point3D.lock()) {
                mapper.registerPoint(*twin, model.naming().allocatedSymbolName(cp.position, "p"));
            }
        }
    };
    persistSketchGeometry(spline, variableName, sketchIndex, "s", &SketchStore::addScriptSpline, postAdd, true);
    return spline;
}

// Needs no postAdd, since an arc registers nothing itself, but asks for completion as ellipses and
// splines do. A given name still reaches the logger; the later property registration finds the
// empty arc case.
std::shared_ptr<Arc2D> GeometryFactory::createArc2D(const std::shared_ptr<Point2D>& center,
                                                    const std::shared_ptr<Point2D>& startPoint,
                                                    const std::shared_ptr<Point2D>& endPoint, bool clockwise,
                                                    const std::shared_ptr<Plane3D>& plane,
                                                    const std::optional<std::string>& variableName,
                                                    std::optional<int> sketchIndex) {
    if (refusesSketchIndex(sketchIndex)) return nullptr;
    auto arc = Arc2D::create(center, startPoint, endPoint, clockwise);
    arc->convert2Dto3D(design_, plane, frames_.frameOf(*plane).sketch2world);
    persistSketchGeometry(arc, variableName, sketchIndex, "a", &SketchStore::addScriptArc, nullptr, true);
    return arc;
}

// Looks up the element's 3D twin and registers that under the name. Point and line twins are weak
// and must be locked, while the other kinds are tested directly; an element without a twin is
// skipped silently. Without a name nothing happens, and the mapper is not even bound.
void GeometryFactory::registerGeometryProperties(const Element2D& object,
                                                 const std::optional<std::string>& variableName) {
    if (!variableName) return;
    const std::string& name = *variableName;
    auto& mapper = objectPropertyMapper();
    visitElement(object, Overloaded{
                             [&](const Point2D& point) {
                                 if (auto twin = point.point3D.lock()) mapper.registerPoint(*twin, name);
                             },
                             [&](const Line2D& line) {
                                 if (auto twin = line.line3D.lock()) mapper.registerLine(*twin, name);
                             },
                             [&](const Circle2D& circle) {
                                 if (circle.circle3D) mapper.registerCircle(*circle.circle3D, name);
                             },
                             [&](const Ellipse2D& ellipse) {
                                 if (ellipse.ellipse3D) mapper.registerEllipse(*ellipse.ellipse3D, name);
                             },
                             [&](const Spline2D& spline) {
                                 if (spline.spline3D) mapper.registerSpline(*spline.spline3D, name);
                             },
                             // Arcs have no properties of their own; their points carry them.
                             [](const Arc2D&) {},
                             [&](const Area2DAdapter&) {
                                 // An area adapter is no drawn element with a twin of its own, so
                                 // it is reported by type name and registers nothing.
                                 AppLogger::log(
                                     AppLogLevel::warning, AppLogCategory::design,
                                     "Unknown geometry type for property registration: " + object.typeName());
                             },
                         });
}

// Here the object is the 3D element itself, so no twin is looked up and the reference goes
// straight to the mapper.
void GeometryFactory::registerGeometryProperties(const Element3D& object,
                                                 const std::optional<std::string>& variableName) {
    if (!variableName) return;
    const std::string& name = *variableName;
    auto& mapper = objectPropertyMapper();
    // Takes the base type so that planes, spheres and segments can share it; for them a given name
    // produces only the warning.
    auto unknown = [&](const Element3D&) {
        AppLogger::log(AppLogLevel::warning, AppLogCategory::design,
                       "Unknown geometry type for property registration: " + object.typeName());
    };
    // A vector registers as the point it is.
    visitElement(object, Overloaded{
                             [&](const Point3D& point) { mapper.registerPoint(point, name); },
                             [&](const Line3D& line) { mapper.registerLine(line, name); },
                             [&](const Circle3D& circle) { mapper.registerCircle(circle, name); },
                             [&](const Ellipse3D& ellipse) { mapper.registerEllipse(ellipse, name); },
                             [&](const Spline3D& spline) { mapper.registerSpline(spline, name); },
                             [&](const Plane3D& plane) { unknown(plane); },
                             [&](const Sphere3D& sphere) { unknown(sphere); },
                             [&](const Segment3D& segment) { unknown(segment); },
                         });
}

// Walks the model's lists kind by kind, points first, so points are given their names ahead of the
// elements built on them. The mapper is bound after the model is locked, so on a first use it is
// the model's own.
void GeometryFactory::registerExistingGeometry() {
    auto model = sketchModel_.lock();
    if (!model) return;
    auto& mapper = objectPropertyMapper();
    // Copies: naming may not change the lists, but a copy keeps the walk safe.
    auto points = model->points();
    auto lines = model->lines();
    auto circles = model->circles();
    auto ellipses = model->ellipses();
    auto splines = model->splines();
    auto arcs = model->arcs();
    for (const auto& point : points) {
        // The twin is tested before a name is asked for. Of two points where one has lost its
        // twin, only the other is named and registered by this loop; the loops for lines, circles,
        // ellipses and splines work the same way.
        if (auto twin = point->point3D.lock())
            mapper.registerPoint(*twin, model->naming().allocatedSymbolName(point, "p"));
    }
    for (const auto& line : lines) {
        if (auto twin = line->line3D.lock()) mapper.registerLine(*twin, model->naming().allocatedSymbolName(line, "l"));
    }
    for (const auto& circle : circles) {
        if (circle->circle3D)
            mapper.registerCircle(*circle->circle3D, model->naming().allocatedSymbolName(circle, "c"));
    }
    for (const auto& ellipse : ellipses) {
        if (ellipse->ellipse3D) {
            mapper.registerEllipse(*ellipse->ellipse3D, model->naming().allocatedSymbolName(ellipse, "e"));
        }
    }
    for (const auto& spline : splines) {
        if (spline->spline3D)
            mapper.registerSpline(*spline->spline3D, model->naming().allocatedSymbolName(spline, "s"));
    }
    // Called for its effect alone: arcs get a name but no mapper entry, so the returned name is
    // dropped and no twin is needed.
    for (const auto& arc : arcs) model->naming().allocatedSymbolName(arc, "a");
}

}  // namespace brenmoor
