#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Path2D.hpp"
#include "Sketch/Tools/SketchDesignCheckpoint.hpp"

namespace brenmoor {

class Line2D;
class Point2D;
class SketchModel;
class SketchPointSnapping;

// The model side of the line tool: the line is part of the active plane from
// the press on (its start snapped as a line end is, its end a new point
// following the pointer, both rounded to 0.01), and the release snaps the end,
// rebuilds the 3D line and writes it into the script. A line the script
// refuses (both ends on one point, no length) is taken out again with the
// ends and 3D elements the gesture made; a start snapping materialized at a
// crossing stays, named and written, unless the gesture is cancelled.
class SketchLineTool {
public:
    SketchLineTool(std::shared_ptr<SketchModel> model, SketchPointSnapping& snapping)
        : model_(std::move(model)), snapping_(snapping) {}

    // The line being drawn, with what a cancel needs to put back: snapping
    // the start may already have made a point and written it.
    struct Drawing {
        std::shared_ptr<Line2D> line;
        std::optional<SketchDesignCheckpoint> designBefore;
        std::string scriptBefore;
        // The start is a point of the sketch, not one the press made.
        bool startWasInPlane = false;
    };

    Drawing startLine(const Point2& at, double viewScale);
    void updateLine(const std::shared_ptr<Line2D>& line, const Point2& at);
    // True when the line stands (always while the model does not log edits).
    bool finalizeLine(const std::shared_ptr<Line2D>& line, double viewScale);
    // Leaves the sketch, the design and the script as they were before the
    // press.
    void cancelLine(const Drawing& drawing);

private:
    void snapLineEndpoint(Line2D& line, double viewScale);
    void takeBack(const std::shared_ptr<Line2D>& line, bool startPointWasNew, bool endPointWasNew);

    std::shared_ptr<SketchModel> model_;
    SketchPointSnapping& snapping_;
};

}  // namespace brenmoor
