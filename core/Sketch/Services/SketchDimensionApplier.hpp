#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Path2D.hpp"
#include "Sketch/SketchDimensionKind.hpp"

namespace brenmoor {

class Line3D;
class ParallelConstraint;
class Point3D;
class PointLineDistanceConstraint;
class SketchModel;
struct SketchDimensionBinding;
struct SketchDimensionSelection;

// Which dimensions fit a selection, which one to propose with what value,
// and applying one: the dimensional constraint reads its target from the
// binding's variable, and while the model logs edits the script gets the
// matching line with the binding's expression. The caller clears the
// selection and starts the solve.
namespace SketchDimensionApplier {

bool canApply(SketchDimensionKind kind, const SketchDimensionSelection& selection);
// What a selection must hold for the kind: "Select exactly two points." and
// the like, the message a refused apply carries.
std::string selectionRequirement(SketchDimensionKind kind);
// The constraint function of the kind's script line ("length"), whose rules
// its value follows.
std::string_view scriptFunction(SketchDimensionKind kind);
// Two lines propose the angle, never the distance between parallels.
std::optional<SketchDimensionKind> inferredKind(const SketchDimensionSelection& selection);
// Measured in plane coordinates; a selection that does not fit gets 100
// (90 for an angle, in degrees in [0, 360)).
double defaultValue(SketchDimensionKind kind, const SketchDimensionSelection& selection);

// Each throws CADCommandError::invalidReference for a selection that does not
// fit, and passes on naming errors; names are taken before the constraint is
// made, except for the distance between parallels, whose constraints stay.
void apply(SketchDimensionKind kind, const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
           SketchModel& model);
void applyPointDistance(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                        SketchModel& model);
void applyPointLineDistance(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                            SketchModel& model);
// Reuses the lines' parallel constraint and the first line's start point's
// distance constraint when they exist (the latter then reads the new
// binding); the distance line is written every time.
void applyParallelDistance(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                           SketchModel& model);
void applyLineLength(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                     SketchModel& model);
// A selected circle before a selected arc.
void applyCircleRadius(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                       SketchModel& model);
void applyLineAngle(const SketchDimensionSelection& selection, const SketchDimensionBinding& binding,
                    SketchModel& model);

// The design's first parallel constraint between the two lines, in either
// order, and its first distance constraint from exactly this point to
// exactly this line.
std::shared_ptr<ParallelConstraint> findExistingParallelConstraint(const Line3D& line1, const Line3D& line2,
                                                                   const SketchModel& model);
std::shared_ptr<PointLineDistanceConstraint> findExistingPointLineDistanceConstraint(const Point3D& point,
                                                                                     const Line3D& line,
                                                                                     const SketchModel& model);
// A degenerate line measures the distance to its start.
double pointToInfiniteLineDistance(const Point2& point, const Point2& lineStart, const Point2& lineEnd);

}  // namespace SketchDimensionApplier

}  // namespace brenmoor
