// Body deletion and the per-body settings of export, colour and mesh cell size.

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "Utilities/AppLogger.hpp"

namespace brenmoor {

void CADCommandExecutor::executeDeleteBody(const std::string& bodyName) {
    const auto design = requireDesign();
    if (!design->findBody(bodyName)) {
        throw CADCommandError::invalidReference("Body '" + bodyName + "' not found for delete_body");
    }
    // Bodies built on this one go first, those further down the chain first.
    auto names = design->dependentBodyNames(bodyName);
    names.push_back(bodyName);
    for (const auto& name : names) {
        design->removeBody(name);
        // A name rebound to a body that stays keeps its binding.
        const auto bound = context_.variable<Body>(name);
        if (bound && !design->findBody(bound->id())) context_.removeVariable(name);
        AppLogger::log(AppLogLevel::info, AppLogCategory::design,
                       "Deleted body '" + name + "'" + (name == bodyName ? "" : " (dependent of '" + bodyName + "')"));
    }
}

}  // namespace brenmoor
