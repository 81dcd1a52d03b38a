/*
 * Forwards calls on the sketch model to its facet objects, adding no checks, state or logging of
 * its own. Run control goes to replay_, planes to planes_, 2D and 3D conversion to sync_,
 * script-made elements to scriptGeometry_, changes to existing ones to edits_, and lookups to
 * naming_ and sketchStore_. Arguments and results pass through unchanged, so a rule about a call,
 * such as what a bad index does, belongs in the facet. The facet pointers are used unchecked and
 * must be set before the first call.
 */
#include "Sketch/SketchModel.hpp"

// The command layer's roles of the sketch model, each request handed to the
// facet that owns the work.

namespace brenmoor {

// ---- Run control ----

void SketchModel::clearAllGeometry() { replay_->clearAllGeometry(); }

// Leaves the logged commands alone, whereas clearAllGeometry also clears those and ends script
// mode.
void SketchModel::clearGeometryOnly() { replay_->clearGeometryOnly(); }

// Calls are paired around a script run. Turning the mode off also performs the 3D to 2D pass that
// was put off during the run.
void SketchModel::setScriptExecutionMode(bool enabled) { replay_->setScriptExecutionMode(enabled); }

// Call it before script mode is turned off: it then merely notes that a sync is due, and leaving
// the mode does that pass once.
void SketchModel::finishScriptReplay(int originalSketchIndex, bool clearCommands, const std::string& script) {
    replay_->finishScriptReplay(originalSketchIndex, clearCommands, script);
}

bool SketchModel::isUILoggingEnabled() const { return replay_->isUILoggingEnabled(); }

void SketchModel::syncAllSketches3Dto2D() { sync_->syncAllSketches3Dto2D(); }

// Takes the moved variables, where the method above takes no hint and goes over the sketches as a
// whole.
void SketchModel::syncSketches3Dto2D(const std::vector<VarRef>& moved) { sync_->syncSketches3Dto2D(moved); }

void SketchModel::sync2Dto3D() { sync_->sync2Dto3D(); }

// Does not report a miss, so a caller that needs the name to exist has to check that itself.
int SketchModel::sketchIndex(const std::string& name) const { return planes_->sketchIndex(name); }

void SketchModel::restoreSketchWithoutAreaDetection(int index) { planes_->restoreSketchWithoutAreaDetection(index); }

// The returned index is the one to pass as sketchIndex when geometry is made on this plane.
int SketchModel::addSketchPlane(const std::shared_ptr<Plane3D>& plane, const std::string& name) {
    return planes_->addSketchPlane(plane, name);
}

// Calling it again adds no second origin, since sketches that have one are left as they are.
void SketchModel::ensureOriginPointExists() { planes_->ensureOriginPointExists(); }

// ---- Content: script geometry ----

std::shared_ptr<Point2D> SketchModel::createScriptPoint2D(double x, double y, const std::shared_ptr<Plane3D>& plane,
                                                          const std::string& name, int sketchIndex) {
    // An empty name is allowed and gives an unnamed point.
    return scriptGeometry_->createScriptPoint2D(x, y, plane, name, sketchIndex);
}

std::shared_ptr<Line2D> SketchModel::createScriptLine2D(const std::shared_ptr<Point2D>& point1,
                                                        const std::shared_ptr<Point2D>& point2,
                                                        const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                        int sketchIndex) {
    return scriptGeometry_->createScriptLine2D(point1, point2, plane, name, sketchIndex);
}

std::shared_ptr<Circle2D> SketchModel::createScriptCircle2D(const std::shared_ptr<Point2D>& center, double radius,
                                                            const std::shared_ptr<Plane3D>& plane,
                                                            const std::string& name, int sketchIndex) {
    return scriptGeometry_->createScriptCircle2D(center, radius, plane, name, sketchIndex);
}

// Three points of one type follow each other, so a focus swapped with point still compiles.
std::shared_ptr<Ellipse2D> SketchModel::createScriptEllipse2D(const std::shared_ptr<Point2D>& focus1,
                                                              const std::shared_ptr<Point2D>& focus2,
                                                              const std::shared_ptr<Point2D>& point,
                                                              const std::shared_ptr<Plane3D>& plane,
                                                              const std::string& name, int sketchIndex) {
    return scriptGeometry_->createScriptEllipse2D(focus1, focus2, point, plane, name, sketchIndex);
}

std::shared_ptr<Spline2D> SketchModel::createScriptSpline2D(const std::vector<std::shared_ptr<Point2D>>& points,
                                                            bool closed, const std::shared_ptr<Plane3D>& plane,
                                                            const std::string& name, int sketchIndex) {
    return scriptGeometry_->createScriptSpline2D(points, closed, plane, name, sketchIndex);
}

// The flag is needed because centre, start and end fit two arcs: with the ends a quarter turn
// apart, one covers 90 degrees and the other 270.
std::shared_ptr<Arc2D> SketchModel::createScriptArc2D(const std::shared_ptr<Point2D>& center,
                                                      const std::shared_ptr<Point2D>& startPoint,
                                                      const std::shared_ptr<Point2D>& endPoint, bool clockwise,
                                                      const std::shared_ptr<Plane3D>& plane, const std::string& name,
                                                      int sketchIndex) {
    return scriptGeometry_->createScriptArc2D(center, startPoint, endPoint, clockwise, plane, name, sketchIndex);
}

std::shared_ptr<Point2D> SketchModel::createCircleTangentAnchor(const std::shared_ptr<Circle2D>& circle,
                                                                const std::shared_ptr<Line2D>& line,
                                                                const std::optional<std::string>& variableName,
                                                                bool logAsHighLevelCommand) {
    return scriptGeometry_->createCircleTangentAnchor(circle, line, variableName, logAsHighLevelCommand);
}

// Takes an optional anchor position that the circle version lacks; nullopt is passed on as it is.
std::shared_ptr<Point2D> SketchModel::createEllipseTangentAnchor(const std::shared_ptr<Ellipse2D>& ellipse,
                                                                 const std::shared_ptr<Line2D>& line,
                                                                 const std::optional<std::string>& variableName,
                                                                 const std::optional<Point2>& anchor,
                                                                 bool logAsHighLevelCommand) {
    return scriptGeometry_->createEllipseTangentAnchor(ellipse, line, variableName, anchor, logAsHighLevelCommand);
}

// ---- Content: edits ----

bool SketchModel::mergePointsWithoutLogging(const std::shared_ptr<Point2D>& source,
                                            const std::shared_ptr<Point2D>& target,
                                            const std::shared_ptr<Plane3D>& targetPlane) {
    // Source and target are not interchangeable, though swapping them compiles.
    return edits_->mergePointsWithoutLogging(source, target, targetPlane);
}

void SketchModel::trimElement(const std::shared_ptr<Element2D>& element, const Point2& nearPoint) {
    edits_->trimElement(element, nearPoint);
}

// The result may be empty, so callers have to test it before using the outcome.
std::optional<SketchModel::FilletOutcome> SketchModel::filletCorner(const std::shared_ptr<Element2D>& element1,
                                                                    const std::shared_ptr<Element2D>& element2,
                                                                    double radius,
                                                                    const std::optional<std::string>& arcName) {
    return edits_->filletCorner(element1, element2, radius, arcName);
}

// Two bool flags stand side by side; swapping them compiles and mixes up logging with asynchronous
// optimising.
bool SketchModel::mirrorElements(const std::vector<std::shared_ptr<Element2D>>& elements,
                                 const std::shared_ptr<Line2D>& symmetryLine, bool shouldLogCommands,
                                 bool optimizeAsynchronously, double pointMergeTolerance) {
    return edits_->mirrorElements(
        elements, symmetryLine, shouldLogCommands, optimizeAsynchronously, pointMergeTolerance);
}

// ---- Content: names and stored lists ----

std::optional<std::string> SketchModel::symbolName(const Element3D& element) { return naming_->symbolName(element); }

std::shared_ptr<Element3D> SketchModel::findElement3D(const std::string& name) const {
    return naming_->findElement3D(name);
}

// The result is a std::map, so iteration is in name order and a name occurs once.
std::map<std::string, std::shared_ptr<Point2D>> SketchModel::allOriginPointsByName() const {
    return naming_->allOriginPointsByName();
}

// For the current sketch the stored lists can lag behind the working ones until saveSketchSnapshot
// runs.
std::vector<SketchElementLists> SketchModel::storedSketchElements() const {
    return sketchStore_->storedSketchElements();
}

SketchElementLists SketchModel::publishedSketchElements() const { return sketchStore_->publishedSketchElements(); }

// Offsets are kept by dimension key; clearGeometryOnly drops the stored ones.
void SketchModel::setDimensionLabelOffset(const Size2& offset, const std::string& dimensionKey) {
    sketchStore_->setDimensionLabelOffset(offset, dimensionKey);
}

}  // namespace brenmoor
