/*
 * Puts parallel, perpendicular, horizontal and vertical constraints on the 3D twins of sketch
 * lines and appends the matching script line. The public line operations choose a catalog key and
 * pass it to one of two helpers, one for a pair of lines and one for a line with a plane. A helper
 * gets the twins made, takes script names while logging and builds the parameter map, then ends in
 * addConstraint, which looks up the key, creates the constraint through the shared registry and
 * logs last. A throw at any step stops the later ones, so no constraint line is written for a
 * constraint that was not created.
 */
#include "Sketch/Services/SketchConstraintOrchestrationService.hpp"

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Sketch/Elements/Line2D.hpp"

namespace brenmoor {

// The logger is kept as a plain reference and must outlive this service. The design is kept
// weakly, so it has to be locked again on each use.
SketchConstraintOrchestrationService::SketchConstraintOrchestrationService(std::weak_ptr<Design> design,
                                                                           CADCommandLogger& commandLogger)
    : design_(std::move(design)), commandLogger_(commandLogger) {}

void SketchConstraintOrchestrationService::addParallelConstraint(const std::shared_ptr<Line2D>& line1,
                                                                 const std::shared_ptr<Line2D>& line2,
                                                                 const Ensure3DExists& ensure3DExists,
                                                                 const LineNameProvider& lineNameProvider,
                                                                 bool shouldLogUIOperation) {
    // The lower-case word is both the catalog key and the script function after "cad."; the
    // capitalised one only opens the error message.
    addLinePairConstraint("parallel", "Parallel", line1, line2, ensure3DExists, lineNameProvider, shouldLogUIOperation);
}

void SketchConstraintOrchestrationService::addPerpendicularConstraint(const std::shared_ptr<Line2D>& line1,
                                                                      const std::shared_ptr<Line2D>& line2,
                                                                      const Ensure3DExists& ensure3DExists,
                                                                      const LineNameProvider& lineNameProvider,
                                                                      bool shouldLogUIOperation) {
    addLinePairConstraint(
        "perpendicular", "Perpendicular", line1, line2, ensure3DExists, lineNameProvider, shouldLogUIOperation);
}

void SketchConstraintOrchestrationService::addHorizontalConstraint(const std::shared_ptr<Line2D>& line,
                                                                   const std::shared_ptr<Plane3D>& plane,
                                                                   const Ensure3DExists& ensure3DExists,
                                                                   const LineNameProvider& lineNameProvider,
                                                                   bool shouldLogUIOperation) {
    addPlaneLineConstraint("horizontal", line, plane, ensure3DExists, lineNameProvider, shouldLogUIOperation);
}

void SketchConstraintOrchestrationService::addVerticalConstraint(const std::shared_ptr<Line2D>& line,
                                                                 const std::shared_ptr<Plane3D>& plane,
                                                                 const Ensure3DExists& ensure3DExists,
                                                                 const LineNameProvider& lineNameProvider,
                                                                 bool shouldLogUIOperation) {
    addPlaneLineConstraint("vertical", line, plane, ensure3DExists, lineNameProvider, shouldLogUIOperation);
}

void SketchConstraintOrchestrationService::addConstraint(const std::string& name, const Parameters& parameters,
                                                         bool shouldLogUIOperation,
                                                         const std::function<std::string()>& logCommand) {
    auto& registry = ConstraintRegistry::shared();
    auto metadata = registry.constraintMetadata(name);
    // An unknown key stops here, before the design is touched by this function. Callers coming
    // through the helpers may already have had twins built by then.
    if (!metadata) throw CADRuntimeError::validation("Constraint metadata not found for '" + name + "'.");
    // The locked pointer keeps the design alive until this function returns, so the reference
    // given to the registry stays valid throughout the call.
    auto design = design_.lock();
    if (!design) throw CADRuntimeError::validation("The sketch's design is gone.");
    // Creation goes by the type stored in the catalog entry; the name serves only for the lookup
    // and the error text.
    registry.createConstraint(metadata->type, parameters, *design);
    // Logging comes after creation, so an error from the registry leaves no script line. An empty
    // logCommand also means that nothing is written.
    if (shouldLogUIOperation && logCommand) commandLogger_.appendCommand(logCommand());
}

void SketchConstraintOrchestrationService::addLinePairConstraint(
    const std::string& name, const std::string& displayName, const std::shared_ptr<Line2D>& line1,
    const std::shared_ptr<Line2D>& line2, const Ensure3DExists& ensure3DExists,
    const LineNameProvider& lineNameProvider, bool shouldLogUIOperation) {
    // A null line skips the callback and falls through to the shared error below. With only line2
    // null, line1 may still gain a twin before the throw.
    if (line1) ensure3DExists(line1);
    if (line2) ensure3DExists(line2);
    // The twins are held weakly by their 2D lines, so they are locked only after the callback had
    // its chance to make them. The locked pointers then hold them through creation.
    auto twin1 = line1 ? line1->line3D.lock() : nullptr;
    auto twin2 = line2 ? line2->line3D.lock() : nullptr;
    if (!twin1 || !twin2) {
        throw CADRuntimeError::validation(displayName + " constraint requires two lines with 3D references.");
    }
    // Names first, so that a line that cannot be named leaves the design
    // untouched; only a written line needs them (naming may write lines).
    std::string name1 = shouldLogUIOperation ? lineNameProvider(*line1) : std::string();
    std::string name2 = shouldLogUIOperation ? lineNameProvider(*line2) : std::string();
    Parameters parameters{
        {"line1", std::static_pointer_cast<Element3D>(twin1)}, {"line2", std::static_pointer_cast<Element3D>(twin2)}};
    // Capturing by reference works because addConstraint calls the function, if at all, before it
    // returns. For "parallel" with names L1 and L2 the text is cad.parallel(line1=L1, line2=L2).
    addConstraint(name, parameters, shouldLogUIOperation,
                  [&] { return "cad." + name + "(line1=" + name1 + ", line2=" + name2 + ")"; });
}

void SketchConstraintOrchestrationService::addPlaneLineConstraint(
    const std::string& name, const std::shared_ptr<Line2D>& line, const std::shared_ptr<Plane3D>& plane,
    const Ensure3DExists& ensure3DExists, const LineNameProvider& lineNameProvider, bool shouldLogUIOperation) {
    if (line) ensure3DExists(line);
    auto twin = line ? line->line3D.lock() : nullptr;
    if (!twin) throw CADRuntimeError::validation("Selected line is missing a 3D reference.");
    // The name is taken before the constraint is created, so a naming error leaves no constraint
    // behind. It stays empty when nothing will be written.
    std::string lineName = shouldLogUIOperation ? lineNameProvider(*line) : std::string();
    Parameters parameters{
        {"line", std::static_pointer_cast<Element3D>(twin)}, {"plane", std::static_pointer_cast<Element3D>(plane)}};
    addConstraint(name, parameters, shouldLogUIOperation, [&] { return "cad." + name + "(line=" + lineName + ")"; });
}

}  // namespace brenmoor
