#pragma once

#include <memory>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Line2D;
class Point2D;
class SketchModel;
class SketchPointSnapping;

// The model side of the line tool: the line is part of the active plane from
// the press on (its start snapped as a line end is, its end a new point
// following the pointer, both rounded to 0.01), and the release snaps the end,
// rebuilds the 3D line and writes it into the script. A line the script
// refuses (both ends on one point, no length) is taken out again with what
// the gesture made, so the sketch, the design and the script are as before.
class SketchLineTool {
public:
    SketchLineTool(std::shared_ptr<SketchModel> model, SketchPointSnapping& snapping)
        : model_(std::move(model)), snapping_(snapping) {}

    std::shared_ptr<Line2D> startLine(const Point2& at, double viewScale);
    void updateLine(const std::shared_ptr<Line2D>& line, const Point2& at);
    // True when the line stands (always while the model does not log edits).
    bool finalizeLine(const std::shared_ptr<Line2D>& line, double viewScale);
    // Takes the line back as a refusal does.
    void cancelLine(const std::shared_ptr<Line2D>& line);

private:
    void snapLineEndpoint(Line2D& line, double viewScale);
    void takeBack(const std::shared_ptr<Line2D>& line, bool startPointWasNew, bool endPointWasNew);

    std::shared_ptr<SketchModel> model_;
    SketchPointSnapping& snapping_;
};

}  // namespace brenmoor
