#pragma once

#include <Eigen/Core>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Commands/CommandSketchContent.hpp"
#include "Utilities/Signal.hpp"

namespace brenmoor {

class Element2D;
class Line2D;
class Plane3D;
class Point2D;
class SketchModel;

// The sketch model's edits of the active plane's elements: trim, fillet,
// mirror, point merges and taking an element out of the plane's lists.
// Main thread only; owned by its sketch model.
//
// Owns no state: it changes the lists through the store and the design
// under its lock, and writes its lines through the model's logger.
class SketchEdits {
public:
    explicit SketchEdits(SketchModel& model) : model_(model) {}
    SketchEdits(const SketchEdits&) = delete;
    SketchEdits& operator=(const SketchEdits&) = delete;

    using FilletOutcome = CommandSketchContent::FilletOutcome;

    // ---- Trim, fillet and mirror (SketchEditsTrim.cpp, SketchEditsFillet.cpp, SketchEditsMirror.cpp) ----
    void trimElement(const std::shared_ptr<Element2D>& element, const Point2& nearPoint);
    std::optional<FilletOutcome> filletCorner(const std::shared_ptr<Element2D>& element1,
                                              const std::shared_ptr<Element2D>& element2, double radius,
                                              const std::optional<std::string>& arcName);
    bool mirrorElements(const std::vector<std::shared_ptr<Element2D>>& elements,
                        const std::shared_ptr<Line2D>& symmetryLine, bool shouldLogCommands,
                        bool optimizeAsynchronously, double pointMergeTolerance);

    // ---- Point merge and element removal (SketchEditsPointMerge.cpp) ----
    // Takes a line, circle, arc, ellipse or spline out of the active plane's
    // lists (every entry of it, the others keeping their order); its points,
    // 3D twin and constraints stay. Other kinds are ignored.
    void removeElement(const std::shared_ptr<Element2D>& element);
    // Makes the source point the target: the plane's elements use the target,
    // the source's 3D point shares the target's variables and the source
    // leaves its plane. A point with a fixed coordinate always survives: when
    // only the source has one the two swap roles, and two fixed points at
    // different places are refused. mergePoints works on the active plane and
    // writes the merge line first (a failing line merges nothing);
    // mergePointsWithoutLogging finds the points on any plane and projects
    // them with the target plane (the active one when none is given). False
    // when nothing was merged.
    bool mergePoints(const std::shared_ptr<Point2D>& source, const std::shared_ptr<Point2D>& target);
    bool mergePointsWithoutLogging(const std::shared_ptr<Point2D>& source, const std::shared_ptr<Point2D>& target,
                                   const std::shared_ptr<Plane3D>& targetPlane);
    // Merges, with their lines, the active plane's point pairs at most the
    // tolerance apart (plane units), later points into earlier ones; nothing
    // while a script runs or internal logging is suppressed. Then writes the
    // plane into the design and solves in the background.
    void autoMergeOverlappingPoints(double tolerance);
    // Sent at every request for an automatic merge, before it is served.
    Signal<double> autoMergeRequested;

private:
    // The merge itself once both points are found and may merge: the source
    // leaves the plane at storeIndex, both are projected with world2sketch.
    void applyPointMerge(const std::shared_ptr<Point2D>& source, const std::shared_ptr<Point2D>& target,
                         std::size_t storeIndex, const Eigen::Matrix4d& world2sketch);

    SketchModel& model_;
};

}  // namespace brenmoor
