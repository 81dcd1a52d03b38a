#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Path2D.hpp"

namespace brenmoor {

class Arc2D;
class Element2D;
class Line2D;
class Plane3D;
class Point2D;

// What the command executor asks of a sketch model to replay the user's
// sketch edits. Main thread only, like the executor.
class CommandSketchEdits {
public:
    virtual ~CommandSketchEdits() = default;

    // Merges the source point into the target wherever their planes are,
    // without a script line; false when the model declines.
    virtual bool mergePointsWithoutLogging(const std::shared_ptr<Point2D>& source,
                                           const std::shared_ptr<Point2D>& target,
                                           const std::shared_ptr<Plane3D>& targetPlane) = 0;
    // The piece of a line, circle or arc of the current sketch between its
    // neighbouring crossings that holds the near point (plane coordinates)
    // goes; other kinds are left alone. Writes one trim line while the model
    // logs edits.
    virtual void trimElement(const std::shared_ptr<Element2D>& element, const Point2& nearPoint) = 0;
    // A fillet arc of the radius between two lines or arcs sharing an end
    // point, the legs replaced by shortened copies; the arc and its points
    // are registered under the name when one is given. Nothing, with a
    // warning, when the corner does not admit it. Solves before returning.
    struct FilletOutcome {
        std::shared_ptr<Arc2D> arc;
        std::shared_ptr<Element2D> replacement1;
        std::shared_ptr<Element2D> replacement2;
    };
    virtual std::optional<FilletOutcome> filletCorner(const std::shared_ptr<Element2D>& element1,
                                                      const std::shared_ptr<Element2D>& element2, double radius,
                                                      const std::optional<std::string>& arcName) = 0;
    // Copies the lines, circles, ellipses and arcs to the other side of the
    // line, each copied point held symmetric to its source, then merges the
    // plane's points at most the tolerance apart (plane units). False when it
    // stopped early (what it made before stays).
    virtual bool mirrorElements(const std::vector<std::shared_ptr<Element2D>>& elements,
                                const std::shared_ptr<Line2D>& symmetryLine, bool shouldLogCommands,
                                bool optimizeAsynchronously, double pointMergeTolerance) = 0;
};

}  // namespace brenmoor
