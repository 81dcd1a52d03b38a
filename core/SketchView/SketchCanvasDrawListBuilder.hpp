#pragma once

#include "Platform/Path2D.hpp"
#include "SketchView/SketchCanvasDrawList.hpp"

namespace brenmoor {

class SketchEditorState;
class SketchVisibilityModel;
class Transform;
struct InferredPointMarker;
struct SketchCanvasToolPreview;

// Builds one frame of the sketch canvas from the editor's state, its model
// and the tool in progress: grid, projections of other sketches and bodies,
// the plane's elements by kind, inferred markers, points, areas, tool
// previews and the rubber band, in that order. It reads and changes nothing
// else; every frame is built anew.
class SketchCanvasDrawListBuilder {
public:
    static SketchCanvasDrawList build(const SketchEditorState& editor, const SketchCanvasToolPreview& preview);
    // The same frame into a list kept from the last one, whose storage it reuses.
    static void build(const SketchEditorState& editor, const SketchCanvasToolPreview& preview,
                      SketchCanvasDrawList& frame);

    // One line per grid step across a view of `size` canvas points. The step
    // is 10 plane units, grown by tens while a step is under 4 points, so a
    // far zoom never draws more than one line per 4 points.
    static void appendGrid(SketchCanvasDrawList& list, const Transform& transform, const Size2& size);
    static void appendProjections(SketchCanvasDrawList& list, const SketchVisibilityModel& visibility,
                                  const Transform& transform);
    static void appendInferredMarker(SketchCanvasDrawList& list, const InferredPointMarker& marker,
                                     const Transform& transform);
    // The rectangle spanned by two canvas corners, untransformed.
    static void appendSelectionRectangle(SketchCanvasDrawList& list, const Point2& from, const Point2& to);

    // Screen points per grid step are at least this.
    static constexpr double minimumGridSpacing = 4;
};

}  // namespace brenmoor
