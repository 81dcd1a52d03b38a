/*
 * Draws the dimensions of a sketch and turns pointer input on their labels into selections, edits
 * and stored offsets. The caller gets annotations from annotations() and passes them back to the
 * drawing and input methods. A drag lives in draggingLabelId_ and labelDragOffset_: dragLabel sets
 * them, effectiveLabelCanvasPosition adds them to the label's place, so graphics and label move
 * together, and endLabelDrag commits and clears them. The model's stored offset stays as it was
 * until that commit.
 */
#include "SketchView/SketchDimensionLabels.hpp"

#include <cmath>

#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/DimensionAnnotations.hpp"
#include "SketchView/DimensionVariableSelection.hpp"
#include "SketchView/SketchCanvasDrawList.hpp"
#include "SketchView/SketchDimensionGraphics.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "Utilities/CoordinateSnapping.hpp"

namespace brenmoor {

namespace {

namespace LabelKinds = DimensionAnnotationKinds;

// A screen direction of a line that is still a line on screen.
std::optional<Point2> screenDirectionOfLine(const Transform& transform, const Line2D& line) {
    // Both ends are transformed before subtracting, so the direction is the one seen on the
    // canvas. The negated test below also refuses a NaN length.
    const Point2 d = transform.applySketchToScreen(line.point2->p) - transform.applySketchToScreen(line.point1->p);
    if (!(d.norm() > 1e-6)) return std::nullopt;
    return Point2(d.normalized());
}

void drawAnnotationGraphics(SketchCanvasDrawList& list, const Transform& transform,
                            const DimensionAnnotation& annotation, const Point2& label, SketchCanvasColor color) {
    auto T = [&](const Point2& point) { return transform.applySketchToScreen(point); };
    std::visit(
        [&](const auto& k) {
            using Kind = std::decay_t<decltype(k)>;
            // Measured geometry is in plane units and goes through T, while the label is already
            // in canvas points. The last branch takes whatever kind is not named before it and
            // uses lineA and lineB, so a new kind without them will not compile until it gets a
            // branch here.
            if constexpr (std::is_same_v<Kind, LabelKinds::PointDistance>) {
                SketchDimensionGraphics::drawLinear(list, T(k.pointA->p), T(k.pointB->p), label, color);
            } else if constexpr (std::is_same_v<Kind, LabelKinds::LineLength>) {
                SketchDimensionGraphics::drawLinear(list, T(k.line->point1->p), T(k.line->point2->p), label, color);
            } else if constexpr (std::is_same_v<Kind, LabelKinds::PointLineDistance>) {
                const Point2 foot = DimensionAnnotations::projection(k.point->p, *k.line);
                SketchDimensionGraphics::drawLinear(list, T(k.point->p), T(foot), label, color);
            } else if constexpr (std::is_same_v<Kind, LabelKinds::CircleRadius>) {
                // drawRadius expects a screen length, hence the plane radius times the scale:
                // radius 5 at scale 8 is drawn as 40 points.
                SketchDimensionGraphics::drawRadius(
                    list, T(k.circle->center->p), k.circle->radius * transform.scale(), label, color);
            } else if constexpr (std::is_same_v<Kind, LabelKinds::ArcRadius>) {
                // The radius is the start point's distance, as the arc itself keeps it.
                const double radius = (k.arc->startPoint->p - k.arc->center->p).norm();
                SketchDimensionGraphics::drawRadius(
                    list, T(k.arc->center->p), radius * transform.scale(), label, color);
            } else {
                const auto vertex = DimensionAnnotations::infiniteIntersection(*k.lineA, *k.lineB);
                const auto directionA = screenDirectionOfLine(transform, *k.lineA);
                const auto directionB = screenDirectionOfLine(transform, *k.lineB);
                // Without a common vertex, or with a line shrunk to a point on screen, this
                // annotation gets no graphics; the others are still drawn.
                if (!vertex || !directionA || !directionB) return;
                SketchDimensionGraphics::drawAngular(list, T(*vertex), *directionA, *directionB, label, color);
            }
        },
        annotation.kind);
}

}  // namespace

// Keeps references to the editor and the variable selection, so both must outlive this object.
SketchDimensionLabels::SketchDimensionLabels(SketchEditorState& editor, DimensionVariableSelection& variableSelection)
    : editor_(editor), variableSelection_(variableSelection), dimensionEditor_(editor.model(), variableSelection) {}

std::vector<DimensionAnnotation> SketchDimensionLabels::annotations() const {
    return DimensionAnnotations::build(*editor_.model(), editor_.transform(), textSize_);
}

std::optional<VarRef> SketchDimensionLabels::selectedDimensionVariableRef() const {
    const auto& name = variableSelection_.name();
    if (!name) return std::nullopt;
    return editor_.model()->naming().dimensionVariableRef(*name);
}

// Compares resolved references, so a selected name that resolves to no dimension variable
// highlights nothing.
bool SketchDimensionLabels::isAnnotationHighlighted(const DimensionAnnotation& annotation) const {
    const auto selected = selectedDimensionVariableRef();
    return selected && *selected == annotation.ref;
}

Point2 SketchDimensionLabels::effectiveLabelCanvasPosition(const DimensionAnnotation& annotation) const {
    if (draggingLabelId_ != annotation.id) return annotation.screenPosition;
    // The drag is measured with y down and the canvas has y up, hence the minus: a drag of (10, 5)
    // moves a label from (100, 200) to (110, 195).
    return annotation.screenPosition + Point2(labelDragOffset_.width, -labelDragOffset_.height);
}

void SketchDimensionLabels::drawDimensionGraphics(SketchCanvasDrawList& list,
                                                  const std::vector<DimensionAnnotation>& annotations) const {
    const Transform& transform = editor_.transform();
    for (const auto& annotation : annotations) {
        const auto color = isAnnotationHighlighted(annotation) ? SketchCanvasColor::orange : SketchCanvasColor::teal;
        drawAnnotationGraphics(list, transform, annotation, effectiveLabelCanvasPosition(annotation), color);
    }
}

Point2 SketchDimensionLabels::labelCenter(const DimensionAnnotation& annotation, double canvasHeight) const {
    const Point2 point = effectiveLabelCanvasPosition(annotation);
    // Flips y for the overlay: on a canvas 600 high, a label at y = 195 goes to 405.
    return {point.x(), canvasHeight - point.y()};
}

Rect2 SketchDimensionLabels::labelBox(const Point2& center, const Size2& textSize) {
    return DimensionLabelPlacement::box(center, DimensionLabelPlacement::boxSize(textSize));
}

bool SketchDimensionLabels::acceptsPointerInput() const {
    return editor_.toolMode() == SketchMode::select && !editor_.model()->isBusy();
}

void SketchDimensionLabels::dragLabel(const DimensionAnnotation& annotation, const Size2& translation) {
    if (!acceptsPointerInput()) return;
    const bool began = draggingLabelId_ == annotation.id;
    // The minimum holds only until the drag has begun; after that, moving back to within 10 points
    // still moves the label. A first translation of (6, 8) has length 10 and is enough to begin.
    if (!began && std::hypot(translation.width, translation.height) < minimumDragDistance) return;
    didChange.assign(draggingLabelId_, std::optional(annotation.id));
    didChange.assign(labelDragOffset_, translation);
}

void SketchDimensionLabels::endLabelDrag(const DimensionAnnotation& annotation, const Size2& translation) {
    // A drag that never began, or that belongs to another label, commits nothing.
    if (draggingLabelId_ != annotation.id) return;
    // Commits the translation given at the release, not the offset stored by the last dragLabel.
    commitLabelDrag(annotation, translation);
    didChange.assign(draggingLabelId_, std::optional<ObjectId>());
    didChange.assign(labelDragOffset_, Size2{});
}

void SketchDimensionLabels::clickLabel(const DimensionAnnotation& annotation) {
    if (acceptsPointerInput()) variableSelection_.setName(annotation.variableName);
}

void SketchDimensionLabels::doubleClickLabel(const DimensionAnnotation& annotation) {
    if (acceptsPointerInput()) dimensionEditor_.begin(annotation);
}

void SketchDimensionLabels::commitLabelDrag(const DimensionAnnotation& annotation, const Size2& translation) {
    if (!annotation.offsetKey) return;
    auto& model = *editor_.model();
    const double scale = editor_.transform().scale();
    // Screen points become plane units by dividing by the scale, and y changes sign. At scale 2,
    // an offset of (5, 5) dragged by (30, -10) becomes (20, 10).
    const double dx = CoordinateSnapping::snap(annotation.sketchOffset.width + translation.width / scale);
    const double dy = CoordinateSnapping::snap(annotation.sketchOffset.height - translation.height / scale);
    model.sketchStore().setDimensionLabelOffset({dx, dy}, *annotation.offsetKey);
    // Logs the same snapped numbers that were just stored, so script and model agree.
    if (model.replay().isUILoggingEnabled())
        model.commandLogger()->bodyCommands().logLabelOffset(*annotation.offsetKey, dx, dy);
}

}  // namespace brenmoor
