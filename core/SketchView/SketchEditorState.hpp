#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Design/Bodies/ExtrusionDirection.hpp"
#include "Platform/Path2D.hpp"
#include "Sketch/AreaDetection/InferredPointMarker.hpp"
#include "Sketch/ElementSelectionSet.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Sketch/SketchDimensionKind.hpp"
#include "SketchView/SketchMode.hpp"
#include "SketchView/SketchToolRecords.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class Area2DAdapter;
class Point2D;
struct GeometrySnapshot;
class Line2D;
class Point2D;
class SketchModel;
class SketchVisibilityModel;
struct SketchDimensionBinding;
struct SketchDimensionSelection;

// How one sketch editor looks at a document's sketches: its view transform,
// the other sketches and bodies it shows, the active tool, its selection, its
// point drag and the inferred markers it shows. The document's part (planes,
// elements, areas) stays in the sketch model; a second view of the same
// document has its own state. The state follows the model's editor hooks: a
// selection never holds an element the model has dropped. Main thread only;
// changes are announced by didChange after the turn.
class SketchEditorState {
public:
    explicit SketchEditorState(std::shared_ptr<SketchModel> model);
    // Stops following the model and releases a drag's hold on it.
    ~SketchEditorState();
    SketchEditorState(const SketchEditorState&) = delete;
    SketchEditorState& operator=(const SketchEditorState&) = delete;

    ChangeSignal didChange;

    const std::shared_ptr<SketchModel>& model() const { return model_; }
    // The other sketches and bodies this editor shows under the current
    // plane; observed on its own didChange. None without a model.
    const std::shared_ptr<SketchVisibilityModel>& visibilityModel() const { return visibilityModel_; }

    // ---- View transform ----
    const Transform& transform() const { return transform_; }
    bool hasPerformedInitialCentering() const { return hasPerformedInitialCentering_; }
    // Records the view's size; the first size makes sure every plane has its
    // origin point.
    void setViewSize(const Size2& size);
    // Once per state: 400 sketch units across the view's shorter side, the
    // origin at the view's centre.
    void centerOriginOnFirstAppear();
    // Moves the sketch origin to the view's centre; warns and changes nothing
    // on a view without area.
    void centerOriginInView();
    // Moves the view by screen points.
    void translate(const Point2& offset);
    // Multiplies the scale about the view's centre, or about a screen anchor;
    // a factor not above 0 is ignored.
    void zoom(double factor);
    void zoom(double factor, const Point2& anchor);
    // Scales and shifts the view so that the active plane's elements fit with
    // a margin of a quarter; with fewer than two sample positions it only
    // centres the origin.
    void zoomToFit();

    // ---- Tool ----
    SketchMode toolMode() const { return toolMode_; }
    void setToolMode(SketchMode mode) { didChange.assign(toolMode_, mode); }

    // ---- Alert ----
    // Why the last action the user asked for failed; the window shows it as
    // an alert until dismissed, which clears it.
    const std::optional<std::string>& actionErrorMessage() const { return actionErrorMessage_; }
    void setActionErrorMessage(std::optional<std::string> message) {
        didChange.assign(actionErrorMessage_, std::move(message));
    }

    // ---- Tool gestures ----
    // What the gestures in progress show: spline points, rectangle preview,
    // rubber band, dragged point.
    const SketchToolRecords& toolRecords() const { return toolRecords_; }
    void setToolRecords(SketchToolRecords records);

    // ---- Selection ----
    // Every entry of the order is a member of the set after each assignment;
    // members put into the set directly have no place in the order.
    const ElementSelectionSet& selectedElements() const { return selectedElements_; }
    const std::vector<std::shared_ptr<Element2D>>& selectionOrder() const { return selectionOrder_; }
    // Stores the set and drops from the order what left it.
    void setSelectedElements(ElementSelectionSet selection);
    // Entries that are not selected are left out.
    void setSelectionOrder(std::vector<std::shared_ptr<Element2D>> order);
    // Deselects a selected element; otherwise selects it and appends it to
    // the order.
    void toggleSelection(const std::shared_ptr<Element2D>& element);
    void clearSelection();
    // The selected points, lines, circles and arcs, each kind in the set's
    // order.
    SketchDimensionSelection dimensionSelection() const;
    // The selected areas, in the set's order.
    std::vector<std::shared_ptr<Area2DAdapter>> selectedAreas() const;
    // The selected elements in the order they were picked; members put into
    // the set directly follow in the set's order.
    std::vector<std::shared_ptr<Element2D>> orderedSelection() const;

    // ---- Constraints ----
    // Whether the catalog constraint fits the selection; builds nothing.
    bool canApplyConstraint(const std::string& name) const;
    // Applies it to the selection in picking order and clears the selection;
    // on an error the selection stays and the error reaches the caller.
    void applyConstraint(const std::string& name);
    // Whether exactly two points are selected, whatever else is.
    bool canMergePoints() const;
    // Merges the first picked of exactly two selected points into the second,
    // clears the selection and solves in the background; otherwise warns
    // "Please select exactly 2 points to merge". True when merged.
    bool mergeSelectedPoints();
    // Three screen pixels in plane units at the view's scale: how close two
    // points must be to count as one when this editor's edits merge them.
    double pointMergeTolerance() const { return 3.0 / transform_.scale(); }
    // Dimensions the selection with the bound value, clears the selection
    // and starts a background solve; on an error the selection stays.
    void applyDimension(SketchDimensionKind kind, const SketchDimensionBinding& binding);

    // ---- Bodies ----
    // Turns the selected areas into bodies (one per group joined by shared
    // edges) and clears the selection; without a selected area nothing
    // happens, and on an error the selection stays.
    void extrudeSelectedAreas(double distance, ExtrusionDirection direction, double edgeRadius = 0, double offset = 0,
                              double draftDegrees = 0);
    void revolveSelectedAreas(Line2D& axisLine, double angleDegrees, double edgeRadius = 0);

    // ---- Fillet and mirror (SketchEditorStateEdits.cpp) ----
    // Two selected lines or arcs (lines first, each kind in picking order)
    // sharing an end point, with that corner; nothing when anything else but
    // points is selected.
    struct FilletCandidate {
        std::shared_ptr<Element2D> element1;
        std::shared_ptr<Element2D> element2;
        std::shared_ptr<Point2D> corner;
    };
    std::optional<FilletCandidate> filletCandidate() const;
    bool filletFits(double radius) const;
    // Rounds the selected corner; the legs keep their names and one
    // "<arc> = cad.fillet(…)" line is written while the model logs edits.
    void filletSelectedCorner(double radius);
    // The element picked last is a line and some element before it can be
    // mirrored.
    bool canMirrorSelection() const;
    // Mirrors the earlier picks about the line picked last; the selection is
    // cleared when it happened.
    bool mirrorSelectedElements();

    // ---- Point drag ----
    // While this editor drags a point, the model's area detection waits.
    bool isDraggingPoint() const { return isDraggingPoint_; }
    void setDraggingPoint(bool dragging);
    // The select tool's gesture on a point. The start solves and records the
    // state a replay starts from; it is refused silently for an inferred or
    // fixed point. Each move puts the point at the pointer (rounded to 0.01)
    // and solves with it held there; the release solves, writes the update
    // line and detects areas. Moves and a release without an accepted start
    // edit nothing: a fixed point is warned about, owed area detection runs.
    void startPointDrag(const std::shared_ptr<Point2D>& point);
    void updatePointDrag(const std::shared_ptr<Point2D>& point, const Point2& screenPosition);
    void endPointDrag(const std::shared_ptr<Point2D>& point);
    const std::shared_ptr<Point2D>& draggedPoint() const { return draggedPoint_; }

    // ---- Inferred markers ----
    // The markers of the model's latest area detection since this state
    // began; empty after the geometry is cleared.
    const std::vector<InferredPointMarker>& inferredPointMarkers() const { return inferredPointMarkers_; }

private:
    void setTransform(const Transform& transform);
    void applyDetection(const std::vector<InferredPointMarker>& markers);
    void remapSelectedAreas();
    void dropFromSelection(const Element2D& element);

    std::shared_ptr<SketchModel> model_;
    std::shared_ptr<SketchVisibilityModel> visibilityModel_;
    Transform transform_;
    bool hasPerformedInitialCentering_ = false;
    SketchMode toolMode_ = SketchMode::select;
    SketchToolRecords toolRecords_;
    std::optional<std::string> actionErrorMessage_;
    ElementSelectionSet selectedElements_;
    std::vector<std::shared_ptr<Element2D>> selectionOrder_;
    bool isDraggingPoint_ = false;
    std::shared_ptr<Point2D> draggedPoint_;
    std::shared_ptr<GeometrySnapshot> preDragSnapshot_;
    // Whether this drag was told it reached the end of the working range.
    bool dragLeftRangeReported_ = false;
    std::vector<InferredPointMarker> inferredPointMarkers_;
    // The model's hooks this state follows: areasDetected, geometryCleared,
    // elementRemoved.
    Signal<>::ConnectionId areasConnection_ = 0;
    Signal<>::ConnectionId clearedConnection_ = 0;
    Signal<>::ConnectionId removedConnection_ = 0;
};

}  // namespace brenmoor
