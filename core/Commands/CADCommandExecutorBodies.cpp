// The command executor's body commands and the lookup of bodies by name.

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"

namespace brenmoor {

namespace {

// The first kind the value converts to; a name holds one value, so at most
// one kind can match.
template <typename... Kinds>
std::shared_ptr<Body> firstBody(const CADCommandContext& context, const std::string& name) {
    std::shared_ptr<Body> found;
    ((found = found ? found : std::static_pointer_cast<Body>(context.variable<Kinds>(name))), ...);
    return found;
}

}  // namespace

std::shared_ptr<Body> CADCommandExecutor::resolveBody(const std::string& name) const {
    return firstBody<ExtrudedBody, RevolvedBody, LoftedBody, MultiLoftedBody, BooleanBody, TransformedBody,
                     ComponentInstanceBody>(context_, name);
}

std::shared_ptr<const SDFEvaluable> CADCommandExecutor::resolveBodySDF(const std::string& name) const {
    const auto body = resolveBody(name);
    if (auto field = body ? body->sdf() : nullptr) return field;
    throw CADCommandError::invalidReference("Body '" + name + "' not found or has no SDF");
}

}  // namespace brenmoor
