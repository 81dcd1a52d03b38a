#pragma once

#include <memory>

namespace brenmoor {

class Line2D;
class SketchModel;

// The fixed line constraints of the rectangle tools, through the model's
// constraint orchestration: the lines get their 3D twins and names, and the
// line ("cad.horizontal(line=…)", …) is written while the model logs edits.
// A failure is logged in the constraint category and goes no further.
namespace SketchLineConstraints {

void addHorizontalConstraint(SketchModel& model, const std::shared_ptr<Line2D>& line);
void addVerticalConstraint(SketchModel& model, const std::shared_ptr<Line2D>& line);
void addParallelConstraint(SketchModel& model, const std::shared_ptr<Line2D>& line1,
                           const std::shared_ptr<Line2D>& line2);
void addPerpendicularConstraint(SketchModel& model, const std::shared_ptr<Line2D>& line1,
                                const std::shared_ptr<Line2D>& line2);

}  // namespace SketchLineConstraints

}  // namespace brenmoor
