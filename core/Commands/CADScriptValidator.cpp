/*
 * Walks the command list once, executing nothing, and throws a validation error at the first
 * sketch context or constraint type it does not know. Planes are collected on the way, so the
 * order of commands matters: a plane counts only for the commands after it. Each made plane is
 * recorded twice, in lower case for matching and as written for the error message.
 */
#include "Commands/CADScriptValidator.hpp"

#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "Utilities/AsciiText.hpp"

namespace brenmoor {

namespace {

// The user's own line where the command knows it, as every refusal names
// it, else its position in the list.
std::string linePrefix(const CADCommand& command, std::size_t position) {
    if (command.scriptLine()) return "Script line " + std::to_string(*command.scriptLine()) + ": ";
    return "Line " + std::to_string(position) + ": ";
}

// The planes a `with_sketch` can name at this point of the script, so that a
// misspelt or missing one is seen at once.
std::string knownPlanesNote(const std::vector<std::string>& madePlanes) {
    if (madePlanes.empty()) return " Planes are xy, yz and zx; there are no sketch planes.";
    std::string listed;
    // The separator goes in front of each name but the first, giving "a, b" for two planes.
    for (const auto& name : madePlanes) listed += (listed.empty() ? "" : ", ") + name;
    return " Planes are xy, yz, zx and the sketch planes: " + listed + ".";
}

}  // namespace

void CADScriptValidator::validate(const std::vector<CADCommand>& commands) {
    std::set<std::string> knownSketches{"xy", "yz", "zx"};
    std::vector<std::string> madePlanes;
    const ConstraintRegistry& registry = ConstraintRegistry::shared();
    for (std::size_t index = 0; index < commands.size(); ++index) {
        const CADCommand& command = commands[index];
        // Positions in messages count from 1.
        const std::size_t position = index + 1;
        if (const auto* plane = command.getIf<CADCommand::Plane>()) {
            // Names are lowered both here and at the lookup, so a plane made as "Top" is found as
            // "TOP".
            knownSketches.insert(AsciiText::lowercased(plane->name));
            madePlanes.push_back(plane->name);
        } else if (const auto* sketchPlane = command.getIf<CADCommand::CreateSketchPlane>()) {
            knownSketches.insert(AsciiText::lowercased(sketchPlane->name));
            madePlanes.push_back(sketchPlane->name);
        } else if (const auto* withSketch = command.getIf<CADCommand::WithSketch>()) {
            if (!knownSketches.contains(AsciiText::lowercased(withSketch->planeName))) {
                throw CADRuntimeError::validation(linePrefix(command, position) + "Unknown sketch context '" +
                                                  withSketch->planeName + "'." + knownPlanesNote(madePlanes));
            }
        } else if (const auto* constraint = command.getIf<CADCommand::Constraint>()) {
            // The type is looked up exactly as the command holds it, without the lowering that
            // plane names get.
            if (!registry.constraintMetadata(constraint->type)) {
                throw CADRuntimeError::validation(linePrefix(command, position) + "Unknown constraint '" +
                                                  constraint->type + "'.");
            }
        }
    }
}

}  // namespace brenmoor
