#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Design/VarRef.hpp"
#include "Platform/Path2D.hpp"
#include "SketchView/DimensionAnnotation.hpp"
#include "SketchView/DimensionLabelPlacement.hpp"
#include "SketchView/InPlaceDimensionEditor.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class DimensionVariableSelection;
class SketchCanvasDrawList;
class SketchEditorState;

// The dimensions of one sketch editor as the user sees and handles them:
// the annotations, their graphics on the canvas, and the labels laid over
// it, which are dragged (the offset kept in the model and the script), clicked
// (their variable selected) and double-clicked (the in-place editor opened).
// Main thread only; didChange follows the label drag.
class SketchDimensionLabels {
public:
    // A drag shorter than this, in screen points, is left to the clicks.
    static constexpr double minimumDragDistance = 10;

    SketchDimensionLabels(SketchEditorState& editor, DimensionVariableSelection& variableSelection);

    ChangeSignal didChange;

    // Built afresh from the model and the editor's transform.
    std::vector<DimensionAnnotation> annotations() const;
    // The view measures label texts in the font it draws them with, so that
    // labels are placed clear of each other as drawn.
    void setLabelTextSize(DimensionLabelPlacement::TextSize textSize) { textSize_ = std::move(textSize); }
    // The selected variable's reference; none when the name is no dimension
    // variable.
    std::optional<VarRef> selectedDimensionVariableRef() const;
    // Bound to the selected variable: drawn orange instead of teal.
    bool isAnnotationHighlighted(const DimensionAnnotation& annotation) const;
    // The label point in canvas coordinates (y up), moved by a drag in
    // progress.
    Point2 effectiveLabelCanvasPosition(const DimensionAnnotation& annotation) const;
    // Appends the extension and dimension lines, leaders, arcs and
    // arrowheads of every annotation.
    void drawDimensionGraphics(SketchCanvasDrawList& list, const std::vector<DimensionAnnotation>& annotations) const;

    // Where the label's centre goes in the overlay, whose y axis points down
    // over a canvas of the given height.
    Point2 labelCenter(const DimensionAnnotation& annotation, double canvasHeight) const;
    // The label's box around its text: 4 points left and right, 1 point top
    // and bottom; it takes the pointer, background included.
    static Rect2 labelBox(const Point2& center, const Size2& textSize);

    // Labels take the pointer only in the select tool and while the model is
    // neither solving nor replaying.
    bool acceptsPointerInput() const;
    std::optional<ObjectId> draggingLabelId() const { return draggingLabelId_; }
    Size2 labelDragOffset() const { return labelDragOffset_; }
    // The drag's translation so far, in screen points with y down.
    void dragLabel(const DimensionAnnotation& annotation, const Size2& translation);
    // Commits a drag that began and returns to idle; a shorter one does nothing.
    void endLabelDrag(const DimensionAnnotation& annotation, const Size2& translation);
    // Selects the label's variable, or clears the selection for a constant.
    void clickLabel(const DimensionAnnotation& annotation);
    void doubleClickLabel(const DimensionAnnotation& annotation);
    // The offset of the drag added in plane units (rounded to hundredths)
    // into the model, and written as the label's cad.label_offset line
    // while the model logs edits. Nothing for a label without a key.
    void commitLabelDrag(const DimensionAnnotation& annotation, const Size2& translation);

    InPlaceDimensionEditor& dimensionEditor() { return dimensionEditor_; }

private:
    SketchEditorState& editor_;
    DimensionVariableSelection& variableSelection_;
    InPlaceDimensionEditor dimensionEditor_;
    DimensionLabelPlacement::TextSize textSize_ = DimensionLabelPlacement::estimatedTextSize;
    std::optional<ObjectId> draggingLabelId_;
    Size2 labelDragOffset_;
};

}  // namespace brenmoor
