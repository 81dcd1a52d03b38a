// Body deletion and the per-body settings of export, colour and mesh cell size.

#include <algorithm>
#include <cmath>

#include "Commands/BodyCommands.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CommandSketchModel.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/NumericFormatting.hpp"

namespace brenmoor {

void BodyCommands::executeDeleteBody(const std::string& bodyName) {
    const auto design = execution_.requireDesign();
    if (!design->bodies().findBody(bodyName)) {
        throw CADCommandError::invalidReference("Body '" + bodyName + "' not found for delete_body");
    }
    // Bodies built on this one go first, those further down the chain first.
    auto names = design->bodies().dependentBodyNames(bodyName);
    names.push_back(bodyName);
    for (const auto& name : names) {
        design->bodyVisibilityRequests().showInputsLeftBy(design->bodies(), name, names);
        design->bodies().removeBody(name);
        // A name rebound to a body that stays keeps its binding.
        const auto bound = context_.variable<Body>(name);
        if (bound && !design->bodies().findBody(bound->id())) context_.removeVariable(name);
        AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                       "Deleted body '" + name + "'" + (name == bodyName ? "" : " (dependent of '" + bodyName + "')"));
    }
}

void BodyCommands::executeSetExport(const std::string& bodyName, bool value) {
    const auto body = execution_.resolveBody(bodyName);
    if (!body) throw CADCommandError::invalidReference("Body '" + bodyName + "' not found for set_export");
    body->setShouldExport(value);
    if (!value && transformedOnTheLineBefore(bodyName)) {
        // The window writes a transform that hides its original as the
        // transform's line followed at once by the original's line leaving
        // it out of the export: a run shows the copy alone, as the window did.
        execution_.requireDesign()->bodyVisibilityRequests().hide(bodyName);
    }
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Body '" + bodyName + "' export set to " + (value ? "true" : "false"));
}

bool BodyCommands::transformedOnTheLineBefore(const std::string& bodyName) const {
    const auto line = execution_.commandLine();
    if (!line) return false;
    for (const auto& transformed : execution_.requireDesign()->bodies().bodiesOfKind<TransformedBody>()) {
        if (transformed->sourceBodyName == bodyName && execution_.scriptLineOf(transformed->name()) == *line - 1)
            return true;
    }
    return false;
}

void BodyCommands::executeSetColor(const std::string& bodyName, const std::string& color,
                                   const std::optional<std::string>& finish) {
    const auto body = execution_.resolveBody(bodyName);
    if (!body) throw CADCommandError::invalidReference("Body '" + bodyName + "' not found for set_color");
    const auto appearance =
        BodyAppearance::parse(color, finish ? std::optional<std::string_view>(*finish) : std::nullopt);
    if (!appearance) {
        throw CADCommandError::parseError("Invalid color '" + color +
                                          "' for set_color (use #RRGGBB, #RRGGBBAA, or a color name)");
    }
    body->setAppearance(appearance);
    AppLogger::log(
        AppLogLevel::info, AppLogCategory::design,
        "Body '" + bodyName + "' color set to " + appearance->hexString() + " (" + rawValue(appearance->finish) + ")");
}

void BodyCommands::executeSetCellSize(const std::string& bodyName, double cellSize) {
    const auto body = execution_.resolveBody(bodyName);
    if (!body) throw CADCommandError::invalidReference("Body '" + bodyName + "' not found for set_cell_size");
    // Infinity is no size either: a mesh cell must be finite.
    if (!(cellSize > 0) || !std::isfinite(cellSize)) {
        throw CADCommandError::invalidValue("set_cell_size() requires a positive cell size");
    }
    body->setMeshCellSize(cellSize);
    body->setMesh(nullptr);
    body->setMeshValidation(std::nullopt);
    AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                   "Body '" + bodyName + "' mesh cell size set to " + NumericFormatting::pythonRepr(cellSize));
}

}  // namespace brenmoor
