#include "UseCases/FreshSymbolName.hpp"

#include <cstdint>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Design.hpp"

namespace brenmoor {

std::string FreshSymbolName::take(CADCommandLogger& logger, const Design& design, const std::string& prefix,
                                  ModelObjectRef object) {
    auto& registry = logger.symbolRegistry();
    const auto declared = logger.scriptBuffer().declaredScriptSymbols();
    auto taken = [&](const std::string& name) {
        return registry.hasScriptSymbol(name, declared) || design.bodies().findBody(name) != nullptr;
    };
    // Every skipped number belongs to a taken name, so this ends after at
    // most one step per name in use; at the counter's end the registry
    // suffixes its names itself.
    while (registry.nextVariableId < INT64_MAX && taken(prefix + std::to_string(registry.nextVariableId))) {
        ++registry.nextVariableId;
    }
    return logger.variableName(object, prefix);
}

}  // namespace brenmoor
