#pragma once

#include <memory>

#include "Platform/Path2D.hpp"
#include "SketchView/SketchMode.hpp"
#include "SketchView/Transform.hpp"
#include "Utilities/ChangeSignal.hpp"

namespace brenmoor {

class SketchModel;

// How one sketch editor looks at a document's sketches: its view transform
// and the active tool. The document's part (planes, elements, areas) stays in
// the sketch model; a second view of the same document has its own state.
// Main thread only; changes are announced by didChange after the turn.
class SketchEditorState {
public:
    explicit SketchEditorState(std::shared_ptr<SketchModel> model);
    SketchEditorState(const SketchEditorState&) = delete;
    SketchEditorState& operator=(const SketchEditorState&) = delete;

    ChangeSignal didChange;

    const std::shared_ptr<SketchModel>& model() const { return model_; }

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

private:
    void setTransform(const Transform& transform);

    std::shared_ptr<SketchModel> model_;
    Transform transform_;
    bool hasPerformedInitialCentering_ = false;
    SketchMode toolMode_ = SketchMode::select;
};

}  // namespace brenmoor
