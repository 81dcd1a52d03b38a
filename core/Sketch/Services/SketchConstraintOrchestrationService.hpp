#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "Design/CADUntypedValue.hpp"

namespace brenmoor {

class CADCommandLogger;
class Design;
class Element2D;
class Line2D;
class Plane3D;

// Adds a catalog constraint to the design for the sketch model's own edits
// (a drawing tool's automatic constraints, mirroring) and writes its script
// line. One per sketch model; it owns neither the design nor the logger.
// Main thread only. Every operation throws CADRuntimeError::validation
// before creating anything when the catalog lacks the name or a line has no
// 3D twin, and passes on the naming callback's and the registry's errors.
class SketchConstraintOrchestrationService {
public:
    using Parameters = std::map<std::string, CADUntypedValue>;
    // Gives a 2D element its 3D twin when it has none.
    using Ensure3DExists = std::function<void(const std::shared_ptr<Element2D>&)>;
    // A line's script name; throws when none can be had.
    using LineNameProvider = std::function<std::string(Line2D&)>;

    SketchConstraintOrchestrationService(std::weak_ptr<Design> design, CADCommandLogger& commandLogger);

    // Between the lines' twins; the line "cad.parallel(line1=…, line2=…)"
    // (perpendicular alike). While logging, the names are taken before
    // anything is created; otherwise none is asked for.
    void addParallelConstraint(const std::shared_ptr<Line2D>& line1, const std::shared_ptr<Line2D>& line2,
                               const Ensure3DExists& ensure3DExists, const LineNameProvider& lineNameProvider,
                               bool shouldLogUIOperation);
    void addPerpendicularConstraint(const std::shared_ptr<Line2D>& line1, const std::shared_ptr<Line2D>& line2,
                                    const Ensure3DExists& ensure3DExists, const LineNameProvider& lineNameProvider,
                                    bool shouldLogUIOperation);
    // The line's twin in the sketch's plane; the line "cad.horizontal(line=…)"
    // names no plane (vertical alike).
    void addHorizontalConstraint(const std::shared_ptr<Line2D>& line, const std::shared_ptr<Plane3D>& plane,
                                 const Ensure3DExists& ensure3DExists, const LineNameProvider& lineNameProvider,
                                 bool shouldLogUIOperation);
    void addVerticalConstraint(const std::shared_ptr<Line2D>& line, const std::shared_ptr<Plane3D>& plane,
                               const Ensure3DExists& ensure3DExists, const LineNameProvider& lineNameProvider,
                               bool shouldLogUIOperation);
    // The catalog constraint `name` over the parameters; logCommand is
    // called for the script line only when one is written.
    void addConstraint(const std::string& name, const Parameters& parameters, bool shouldLogUIOperation,
                       const std::function<std::string()>& logCommand);

private:
    void addLinePairConstraint(const std::string& name, const std::string& displayName,
                               const std::shared_ptr<Line2D>& line1, const std::shared_ptr<Line2D>& line2,
                               const Ensure3DExists& ensure3DExists, const LineNameProvider& lineNameProvider,
                               bool shouldLogUIOperation);
    void addPlaneLineConstraint(const std::string& name, const std::shared_ptr<Line2D>& line,
                                const std::shared_ptr<Plane3D>& plane, const Ensure3DExists& ensure3DExists,
                                const LineNameProvider& lineNameProvider, bool shouldLogUIOperation);

    std::weak_ptr<Design> design_;
    CADCommandLogger& commandLogger_;
};

}  // namespace brenmoor
