/*
 * Holds what one sketch editor shows over a shared sketch model: the view transform, the selection
 * with its picking order, the inferred point markers and the point being dragged. View calls alter
 * the transform, while model signals for detected areas, cleared geometry and removed elements
 * keep the selection in step with the sketch. Constraint, dimension, merge and body commands read
 * the selection, hand it to the model's services and clear it afterwards. A point drag runs as
 * start, updates, end, and holds area detection back in between. Changes that observers must see
 * go through didChange.
 */
#include "SketchView/SketchEditorState.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "Commands/ArgumentNumberRules.hpp"
#include "Design/Design.hpp"
#include "Design/GeometrySnapshot.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/SketchConstraintApplier.hpp"
#include "Sketch/Services/SketchDimensionApplier.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"
#include "Sketch/Tools/SketchPointDrag.hpp"
#include "SketchView/SketchVisibilityModel.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

namespace {

Point2 centreOf(const Size2& size) { return {size.width * 0.5, size.height * 0.5}; }

// The positions that bound the active plane's drawing.
std::vector<Point2> samplePositions(const SketchModel& model) {
    // The list serves only to find a lowest and a highest corner, so order and duplicates don't
    // matter.
    std::vector<Point2> samples;
    // Two opposite corners of the bounding square stand in for the round shape: centre (10, 5)
    // with radius 3 gives (7, 2) and (13, 8).
    const auto corners = [&](const Point2& centre, double radius) {
        samples.emplace_back(centre.x() - radius, centre.y() - radius);
        samples.emplace_back(centre.x() + radius, centre.y() + radius);
    };
    for (const auto& point : model.points()) samples.push_back(point->p);
    for (const auto& line : model.lines()) {
        samples.push_back(line->point1->p);
        samples.push_back(line->point2->p);
    }
    for (const auto& circle : model.circles()) corners(circle->center->p, circle->radius);
    // An arc counts as its full circle, with the radius taken from the centre to the start point,
    // so the fitted view may leave room on the side the arc doesn't cover.
    for (const auto& arc : model.arcs()) corners(arc->center->p, (arc->startPoint->p - arc->center->p).norm());
    for (const auto& ellipse : model.ellipses()) {
        samples.push_back(ellipse->focus1->p);
        samples.push_back(ellipse->focus2->p);
        samples.push_back(ellipse->point->p);
    }
    for (const auto& spline : model.splines()) {
        for (const auto& control : spline->controlPoints()) samples.push_back(control.position->p);
    }
    return samples;
}

}  // namespace

SketchEditorState::SketchEditorState(std::shared_ptr<SketchModel> model) : model_(std::move(model)) {
    // Without a model there is nothing to connect. The destructor makes the same test, so it
    // disconnects only what was connected here.
    if (!model_) return;
    // The editor shows the solver's verdict: it follows every change. A
    // sketch read before the editor was made (a document's first run while
    // its window is built) has its verdict at once; an empty one none yet.
    model_->solving().setDiagnosesEveryChange(true);
    if (const auto design = model_->design(); design && !design->constraints().empty()) {
        model_->solving().refreshSketchDiagnosticsAfterChange();
    }
    visibilityModel_ = SketchVisibilityModel::create(model_);
    // The three handlers capture this while the model is shared and may outlive the editor, so
    // each connection is kept for the destructor to cut.
    areasConnection_ = model_->areasDetected.connect(
        [this](const std::vector<InferredPointMarker>& markers) { applyDetection(markers); });
    clearedConnection_ = model_->geometryCleared.connect([this] {
        clearSelection();
        didChange.assign(inferredPointMarkers_, std::vector<InferredPointMarker>{});
    });
    removedConnection_ =
        model_->elementRemoved.connect([this](const Element2D& element) { dropFromSelection(element); });
}

SketchEditorState::~SketchEditorState() {
    if (!model_) return;
    model_->areasDetected.disconnect(areasConnection_);
    model_->geometryCleared.disconnect(clearedConnection_);
    model_->elementRemoved.disconnect(removedConnection_);
    // An editor that goes away in mid-drag must give back its hold, or the surviving model would
    // keep area detection held.
    if (isDraggingPoint_) model_->areaRefresh().releaseAreaDetection();
}

void SketchEditorState::setViewSize(const Size2& size) {
    const Size2 previous = transform_.viewSize();
    transform_.setViewSize(size);
    // Compares what the transform holds now rather than the argument, so a repeated size raises no
    // change.
    if (transform_.viewSize() != previous) didChange.markChanged();
    // While the earlier size is still the default one, the view has just been given a size; that
    // is the moment the origin point is made sure of.
    if (previous == Size2{} && model_) model_->planes().ensureOriginPointExists();
}

// Works once per editor and uses up its turn even if the size is not usable, so setViewSize must
// have reported the real size before this is called.
void SketchEditorState::centerOriginOnFirstAppear() {
    if (hasPerformedInitialCentering_) return;
    hasPerformedInitialCentering_ = true;
    const Size2 size = transform_.viewSize();
    const double shorter = std::min(size.width, size.height);
    // 400 sketch units span the shorter side.
    if (shorter > 0) transform_.scale(shorter / 400, centreOf(size));
    centerOriginInView();
}

void SketchEditorState::centerOriginInView() {
    const Size2 size = transform_.viewSize();
    // Written as a negated test so that a NaN size is turned away along with zero and negative
    // ones.
    if (!(size.width > 0 && size.height > 0)) {
        AppLogger::warning(AppLogCategory::sketch, "Cannot center: invalid view size (" +
                                                       NumericFormatting::format(size.width) + ", " +
                                                       NumericFormatting::format(size.height) + ")");
        return;
    }
    // Moves the view by the gap between the centre and where the origin is drawn now, leaving the
    // scale alone. In an 800 by 600 view with the origin at (100, 50), the offset is (300, 250).
    const Point2 origin = transform_.applySketchToScreen({0, 0});
    transform_.translate(centreOf(size) - origin);
    didChange.markChanged();
}

void SketchEditorState::translate(const Point2& offset) {
    const Point2 before = transform_.translation();
    transform_.translate(offset);
    if (transform_.translation() != before) didChange.markChanged();
}

void SketchEditorState::setToolRecords(SketchToolRecords records) {
    toolRecords_ = std::move(records);
    didChange.markChanged();
}

void SketchEditorState::zoom(double factor) { zoom(factor, centreOf(transform_.viewSize())); }

void SketchEditorState::zoom(double factor, const Point2& anchor) {
    // Zero, negative and NaN factors are ignored, which keeps the scale positive.
    if (!(factor > 0)) return;
    // The transform takes an absolute scale, so the factor is multiplied in first: factor 2 at
    // scale 1.5 sets 3. The anchor is the screen position to zoom about.
    transform_.scale(factor * transform_.scale(), anchor);
    didChange.markChanged();
}

void SketchEditorState::zoomToFit() {
    const Size2 size = transform_.viewSize();
    if (!(size.width > 1) || !(size.height > 1) || !model_) return;
    const auto samples = samplePositions(*model_);
    // An empty sketch or a lone point has no extent to fit, so the view is only centred and keeps
    // its scale. A single circle already gives two samples.
    if (samples.size() < 2) {
        centerOriginInView();
        return;
    }
    Point2 low = samples.front();
    Point2 high = samples.front();
    for (const auto& sample : samples) {
        low = low.cwiseMin(sample);
        high = high.cwiseMax(sample);
    }
    // A quarter's margin; an extent of at most 0.001 counts as 0.001.
    const double spanX = std::max(high.x() - low.x(), 0.001) * 1.25;
    const double spanY = std::max(high.y() - low.y(), 0.001) * 1.25;
    // The tighter axis decides, so both fit. A 100 by 50 drawing in an 800 by 600 view has spans
    // 125 and 62.5, which allow 6.4 and 9.6, and 6.4 is used.
    const double newScale = std::max(std::min(size.width / spanX, size.height / spanY), 0.0001);
    transform_.scale(newScale, centreOf(size));
    // Must be mapped after the new scale is set, since the screen position of the drawing's middle
    // depends on it.
    const Point2 centre = transform_.applySketchToScreen((low + high) * 0.5);
    transform_.translate(centreOf(size) - centre);
    didChange.markChanged();
}

// ---- Selection ----

void SketchEditorState::setSelectedElements(ElementSelectionSet selection) {
    didChange.markChanged();
    selectedElements_ = std::move(selection);
    // Keeps the rule that the picking order lists only selected elements. Newly selected ones are
    // not added here; orderedSelection puts them last.
    std::erase_if(selectionOrder_, [&](const auto& element) { return !selectedElements_.contains(*element); });
}

void SketchEditorState::setSelectionOrder(std::vector<std::shared_ptr<Element2D>> order) {
    // Nulls go too, because setSelectedElements dereferences the entries of this list.
    std::erase_if(order, [&](const auto& element) { return !element || !selectedElements_.contains(*element); });
    selectionOrder_ = std::move(order);
}

void SketchEditorState::toggleSelection(const std::shared_ptr<Element2D>& element) {
    if (!element) return;
    ElementSelectionSet selection = selectedElements_;
    if (selection.contains(*element)) {
        selection.erase(*element);
        setSelectedElements(std::move(selection));
        return;
    }
    selection.insert(element);
    setSelectedElements(std::move(selection));
    // Appended only after the set holds the element, since setSelectedElements prunes the order
    // against the new set.
    selectionOrder_.push_back(element);
}

void SketchEditorState::clearSelection() {
    setSelectedElements({});
    selectionOrder_.clear();
}

SketchDimensionSelection SketchEditorState::dimensionSelection() const {
    return SketchDimensionSelection(selectedElements_);
}

std::vector<std::shared_ptr<Area2DAdapter>> SketchEditorState::selectedAreas() const {
    return selectedElements_.membersOfKind<Area2DAdapter>();
}

// Elements picked one by one come first in picking order, followed by those selected without a
// recorded place. With order A, B and selection A, B, C the result is A, B, C.
std::vector<std::shared_ptr<Element2D>> SketchEditorState::orderedSelection() const {
    std::vector<std::shared_ptr<Element2D>> ordered = selectionOrder_;
    ElementSelectionSet placed;
    for (const auto& element : ordered) placed.insert(element);
    for (const auto& element : selectedElements_) {
        // The insert succeeds only for an element not yet placed, so none is listed twice.
        if (placed.insert(element)) ordered.push_back(element);
    }
    return ordered;
}

// ---- Constraints ----

bool SketchEditorState::canApplyConstraint(const std::string& name) const {
    return SketchConstraintApplier::canApply(name, orderedSelection());
}

void SketchEditorState::applyConstraint(const std::string& name) {
    SketchConstraintApplier::apply(name, *model_, orderedSelection());
    clearSelection();
}

bool SketchEditorState::canMergePoints() const { return SketchConstraintApplier::canMergePoints(orderedSelection()); }

// Other kinds of element in the selection are passed over; only the number of points must be
// exactly two. The earlier pick is the first argument of the merge. When the model refuses, the
// selection stays and false is returned.
bool SketchEditorState::mergeSelectedPoints() {
    std::vector<std::shared_ptr<Point2D>> picked;
    for (const auto& element : orderedSelection()) {
        if (auto point = elementAs<Point2D>(element)) picked.push_back(std::move(point));
    }
    if (picked.size() != 2 || !model_) {
        AppLogger::warning(AppLogCategory::sketch, "Please select exactly 2 points to merge");
        return false;
    }
    if (!model_->edits().mergePoints(picked[0], picked[1])) return false;
    clearSelection();
    model_->sync().sync2Dto3D();
    model_->solving().optimizeConstraintsAsync(true);
    return true;
}

void SketchEditorState::applyDimension(SketchDimensionKind kind, const SketchDimensionBinding& binding) {
    SketchDimensionApplier::apply(kind, dimensionSelection(), binding, *model_);
    clearSelection();
    // The selection is already cleared when this solve is requested.
    model_->solving().optimizeConstraintsAsync(true);
}

void SketchEditorState::extrudeSelectedAreas(double distance, ExtrusionDirection direction, double edgeRadius,
                                             double offset, double draftDegrees) {
    // The areas are collected before the selection is cleared; with none selected the call does
    // nothing and leaves the other selected elements alone.
    const auto areas = selectedAreas();
    if (areas.empty()) return;
    model_->bodyEdits().extrudeAreas(areas, distance, direction, edgeRadius, offset, draftDegrees);
    clearSelection();
}

void SketchEditorState::revolveSelectedAreas(Line2D& axisLine, double angleDegrees, double edgeRadius) {
    const auto areas = selectedAreas();
    if (areas.empty()) return;
    model_->bodyEdits().revolveAreas(areas, axisLine, angleDegrees, edgeRadius);
    clearSelection();
}

void SketchEditorState::dropFromSelection(const Element2D& element) {
    // Removing an unselected element returns here, so it raises no selection change.
    if (!selectedElements_.contains(element)) return;
    ElementSelectionSet selection = selectedElements_;
    selection.erase(element);
    setSelectedElements(std::move(selection));
}

// ---- Area detection ----

void SketchEditorState::applyDetection(const std::vector<InferredPointMarker>& markers) {
    didChange.assign(inferredPointMarkers_, markers);
    remapSelectedAreas();
}

// A selected area that the detection replaced passes its selection (and its
// id, so observers see the same area) to the new area with the same bounding
// elements and holes; without one it is deselected.
void SketchEditorState::remapSelectedAreas() {
    const auto selected = selectedAreas();
    if (selected.empty()) return;
    const auto& areas = model_->areas();
    // The loop edits copies, and observers get one selection change for the whole detection
    // instead of one per area.
    ElementSelectionSet selection = selectedElements_;
    auto order = selectionOrder_;
    for (const auto& old : selected) {
        // Compared by pointer: an area object that the detection kept needs no successor.
        if (std::find(areas.begin(), areas.end(), old) != areas.end()) continue;
        const auto& oldArea = old->detectedArea;
        const auto oldAll = oldArea.allBoundaryAndHoleElementIDs();
        auto successor = std::find_if(areas.begin(), areas.end(), [&](const auto& candidate) {
            const auto& area = candidate->detectedArea;
            // An empty boundary never matches, as two areas without recorded elements would look
            // equal. With boundary 1, 2, 3, 4 and hole 5, a candidate whose holes are 5 and 6 is
            // refused although its outer boundary is the same.
            return !area.boundaryElementIDs.empty() && area.boundaryElementIDs == oldArea.boundaryElementIDs &&
                   area.allBoundaryAndHoleElementIDs() == oldAll;
        });
        selection.erase(*old);
        auto place = std::find(order.begin(), order.end(), std::shared_ptr<Element2D>(old));
        if (successor == areas.end()) {
            std::erase(order, std::shared_ptr<Element2D>(old));
            continue;
        }
        (*successor)->id = old->id;
        selection.insert(*successor);
        // The successor takes over the old area's place, so A, old, B becomes A, new, B. An area
        // that was selected without a place in the order is appended.
        if (place != order.end()) {
            *place = *successor;
        } else {
            order.push_back(*successor);
        }
    }
    setSelectedElements(std::move(selection));
    // Has to follow setSelectedElements, because it filters the order against the selection held
    // at that moment.
    setSelectionOrder(std::move(order));
}

// ---- Point drag ----

void SketchEditorState::setDraggingPoint(bool dragging) {
    // Repeated calls with the same value stop here, so each hold taken below is matched by one
    // release.
    if (dragging == isDraggingPoint_) return;
    didChange.assign(isDraggingPoint_, dragging);
    if (!model_) return;
    if (dragging) {
        model_->areaRefresh().holdAreaDetection();
    } else {
        model_->areaRefresh().releaseAreaDetection();
    }
}

void SketchEditorState::startPointDrag(const std::shared_ptr<Point2D>& point) {
    // A drag already under way blocks a second one until endPointDrag clears draggedPoint_.
    if (!model_ || !point || draggedPoint_ || !SketchPointDrag::canDragPoint(*model_, *point)) return;
    // The hold is taken before the drag begins in the model and is given back if no snapshot
    // comes. In that case draggedPoint_ stays empty, and later updates for the point move nothing.
    setDraggingPoint(true);
    auto snapshot = SketchPointDrag::beginPointDrag(*model_, point);
    if (!snapshot) {
        setDraggingPoint(false);
        return;
    }
    draggedPoint_ = point;
    preDragSnapshot_ = std::move(snapshot);
    dragLeftRangeReported_ = false;
}

void SketchEditorState::updatePointDrag(const std::shared_ptr<Point2D>& point, const Point2& screenPosition) {
    if (!model_ || !point || !point->isDraggable()) return;
    // Only the point accepted by startPointDrag is moved; an update for another one is dropped,
    // with a warning if that point can't be dragged.
    if (point != draggedPoint_) {
        if (!SketchPointDrag::canDragPoint(*model_, *point)) {
            AppLogger::warning(AppLogCategory::sketch, "Attempted to drag a fixed point; update ignored.");
        }
        return;
    }
    const Point2 target = transform_.applyScreenToSketchSnapped(screenPosition);
    // Beyond the working range the point stays at its last place, so that
    // the update its release writes runs again; said once per drag.
    if (const auto problem = ArgumentNumberRules::workingRangeProblem(target)) {
        if (!dragLeftRangeReported_) setActionErrorMessage("Dragged point " + *problem + ".");
        dragLeftRangeReported_ = true;
        return;
    }
    SketchPointDrag::movePointDuringDrag(*model_, point, target);
}

void SketchEditorState::endPointDrag(const std::shared_ptr<Point2D>& point) {
    if (!model_ || !point) return;
    if (point != draggedPoint_) {
        // Nothing moved; only a detection skipped meanwhile is owed.
        if (model_->areaRefresh().areaDetectionDeferredDuringDrag() && !model_->areaRefresh().isAreaDetectionHeld()) {
            model_->updateAreaDetection(false);
        }
        return;
    }
    // The snapshot is moved into a local that lives until finishPointDrag returns. The drag state
    // is cleared and the hold released first, so the finishing step runs with no drag open in the
    // editor.
    const auto snapshot = std::move(preDragSnapshot_);
    draggedPoint_.reset();
    setDraggingPoint(false);
    SketchPointDrag::finishPointDrag(*model_, point, snapshot.get());
}

}  // namespace brenmoor
