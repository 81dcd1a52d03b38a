#include "Sketch/SketchModel.hpp"

#include <algorithm>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Constraints/Constraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Ellipse3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/ObjectPropertyMapper.hpp"
#include "Design/SketchDiagnosticsService.hpp"
#include "Sketch/Arc2D.hpp"
#include "Sketch/Circle2D.hpp"
#include "Sketch/Ellipse2D.hpp"
#include "Sketch/GeometryFactory.hpp"
#include "Sketch/Line2D.hpp"
#include "Sketch/Point2D.hpp"
#include "Sketch/Spline2D.hpp"

namespace brenmoor {

std::shared_ptr<SketchModel> SketchModel::create(const std::shared_ptr<Design>& design,
                                                 std::shared_ptr<CADCommandLogger> commandLogger) {
    return std::shared_ptr<SketchModel>(new SketchModel(design, std::move(commandLogger)));
}

SketchModel::SketchModel(const std::shared_ptr<Design>& design, std::shared_ptr<CADCommandLogger> commandLogger)
    : design_(design), commandLogger_(commandLogger ? std::move(commandLogger) : CADCommandLogger::create()) {
    sketches = design->sketchPlanes();
    sketchNames = design->sketchPlaneNames();
    plane_ = sketches.front();
    store.resize(sketches.size());
}

SketchModel::~SketchModel() = default;

const SketchModel::SketchStorage* SketchModel::sketchStorage(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= store.size()) return nullptr;
    return &store[static_cast<std::size_t>(index)];
}

template <typename Element>
void SketchModel::addToStorage(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                               std::vector<std::shared_ptr<Element>> SketchStorage::*storedList,
                               std::vector<std::shared_ptr<Element>> SketchModel::*publishedList,
                               bool guardDuplicates) {
    int target = sketchIndex.value_or(currentSketchIndex_);
    if (target < 0 || static_cast<std::size_t>(target) >= store.size()) return;
    auto contains = [&](const std::vector<std::shared_ptr<Element>>& list) {
        return std::any_of(list.begin(), list.end(), [&](const auto& e) { return e.get() == element.get(); });
    };
    if (target != currentSketchIndex_) {
        auto& list = store[static_cast<std::size_t>(target)].*storedList;
        if (guardDuplicates && contains(list)) return;
        list.push_back(element);
        return;
    }
    auto& published = this->*publishedList;
    if (guardDuplicates && contains(published)) return;
    objectWillChange.send();
    published.push_back(element);
    store[static_cast<std::size_t>(currentSketchIndex_)].*storedList = published;
}

void SketchModel::addPointToStorage(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    addToStorage(point, sketchIndex, &SketchStorage::points, &SketchModel::points, true);
}
void SketchModel::addLineToStorage(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex) {
    addToStorage(line, sketchIndex, &SketchStorage::lines, &SketchModel::lines, false);
}
void SketchModel::addCircleToStorage(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex) {
    addToStorage(circle, sketchIndex, &SketchStorage::circles, &SketchModel::circles, false);
}
void SketchModel::addEllipseToStorage(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex) {
    addToStorage(ellipse, sketchIndex, &SketchStorage::ellipses, &SketchModel::ellipses, false);
}
void SketchModel::addSplineToStorage(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex) {
    addToStorage(spline, sketchIndex, &SketchStorage::splines, &SketchModel::splines, false);
}

// Outside script mode the element's definition line belongs in the script too;
// the logger's geometry writers that produce it (and the roll-back when one
// fails) are not built yet, so the element is stored and announced only.
template <typename Element>
bool SketchModel::addScriptElement(const std::shared_ptr<Element>& element, std::optional<int> sketchIndex,
                                   void (SketchModel::*addToPlane)(const std::shared_ptr<Element>&,
                                                                   std::optional<int>)) {
    int index = sketchIndex.value_or(currentSketchIndex_);
    (this->*addToPlane)(element, index);
    objectWillChange.send();
    return true;
}

bool SketchModel::addScriptPoint(const std::shared_ptr<Point2D>& point, std::optional<int> sketchIndex) {
    return addScriptElement(point, sketchIndex, &SketchModel::addPointToStorage);
}
bool SketchModel::addScriptLine(const std::shared_ptr<Line2D>& line, std::optional<int> sketchIndex) {
    return addScriptElement(line, sketchIndex, &SketchModel::addLineToStorage);
}
bool SketchModel::addScriptCircle(const std::shared_ptr<Circle2D>& circle, std::optional<int> sketchIndex) {
    return addScriptElement(circle, sketchIndex, &SketchModel::addCircleToStorage);
}
bool SketchModel::addScriptEllipse(const std::shared_ptr<Ellipse2D>& ellipse, std::optional<int> sketchIndex) {
    return addScriptElement(ellipse, sketchIndex, &SketchModel::addEllipseToStorage);
}
bool SketchModel::addScriptSpline(const std::shared_ptr<Spline2D>& spline, std::optional<int> sketchIndex) {
    return addScriptElement(spline, sketchIndex, &SketchModel::addSplineToStorage);
}

std::optional<std::string> SketchModel::readScriptSymbolName(const Element2D* element) {
    return CADSymbolRegistry::readScriptSymbolName(element);
}

std::string SketchModel::allocatedSymbolName(ModelObjectRef object, const std::string& prefix) {
    if (auto own = readScriptSymbolName(object.element2D())) return *own;
    if (auto existing = commandLogger_->existingVariableName(object)) return *existing;
    if (auto byTwin = commandLogger_->findVariableNameBy3DRef(object)) return *byTwin;
    return commandLogger_->variableName(object, prefix);
}

namespace {
template <typename Element, typename Twin>
Element* firstCarrying(const std::vector<std::shared_ptr<Element>>& list, const Element3D* target, Twin twinOf) {
    for (const auto& element : list) {
        if (twinOf(*element) == target) return element.get();
    }
    return nullptr;
}
}  // namespace

std::optional<std::string> SketchModel::symbolName(const Element3D& element) {
    const Element3D* target = &element;
    Element2D* carrier = nullptr;
    if (dynamic_cast<const Point3D*>(target)) {
        carrier =
            firstCarrying(points, target, [](const Point2D& p) -> const Element3D* { return p.point3D.lock().get(); });
    } else if (dynamic_cast<const Line3D*>(target)) {
        carrier =
            firstCarrying(lines, target, [](const Line2D& l) -> const Element3D* { return l.line3D.lock().get(); });
    } else if (dynamic_cast<const Circle3D*>(target)) {
        carrier =
            firstCarrying(circles, target, [](const Circle2D& c) -> const Element3D* { return c.circle3D.get(); });
        if (!carrier) {
            carrier = firstCarrying(arcs, target, [](const Arc2D& a) -> const Element3D* { return a.arc3D.get(); });
        }
    } else if (dynamic_cast<const Ellipse3D*>(target)) {
        carrier =
            firstCarrying(ellipses, target, [](const Ellipse2D& e) -> const Element3D* { return e.ellipse3D.get(); });
    } else if (dynamic_cast<const Spline3D*>(target)) {
        carrier =
            firstCarrying(splines, target, [](const Spline2D& s) -> const Element3D* { return s.spline3D.get(); });
    }
    if (!carrier) return std::nullopt;
    return commandLogger_->existingVariableName(*carrier);
}

std::string SketchModel::constraintDiagnosticLabel(const Constraint& constraint) {
    std::string label = SketchDiagnosticsService::displayName(constraint);
    std::vector<std::string> names;
    for (const Element3D* element : constraint.directElements()) {
        if (!element) continue;
        auto name = symbolName(*element);
        if (name && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
    }
    if (names.empty()) return label;
    label += " (";
    for (std::size_t i = 0; i < names.size(); ++i) label += (i ? ", " : "") + names[i];
    return label + ")";
}

void SketchModel::initializeStateManagement() {
    if (objectPropertyMapper_) return;
    objectPropertyMapper_ = std::make_shared<ObjectPropertyMapper>();
    geometryFactory_ = std::make_unique<GeometryFactory>(design(), weak_from_this());
    geometryFactory_->registerExistingGeometry();
}

std::shared_ptr<ObjectPropertyMapper> SketchModel::objectPropertyMapper() {
    initializeStateManagement();
    return objectPropertyMapper_;
}

GeometryFactory& SketchModel::geometryFactory() {
    initializeStateManagement();
    return *geometryFactory_;
}

void SketchModel::updateAreaDetection(bool force) {
    if (isExecutingScript && !force) {
        needsSyncAfterScriptExecution = true;
        return;
    }
    if (isDraggingPoint && !force) {
        areaDetectionDeferredDuringDrag = true;
        return;
    }
    areaDetectionDeferredDuringDrag = false;
}

void SketchModel::autoMergeOverlappingPoints() {
    // Replayed coincident points stay separate unless the script merges them.
    if (!isUILoggingEnabled()) return;
    // Merging pairs needs the point-merge operation with its script line,
    // which is not built yet; until then overlapping points are left as they are.
}

}  // namespace brenmoor
