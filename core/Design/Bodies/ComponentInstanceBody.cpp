#include "Design/Bodies/ComponentInstanceBody.hpp"

namespace brenmoor {

std::vector<VarRef> ComponentInstanceBody::allRefs() const {
    if (!placementDOFs) return {};
    const auto& p = *placementDOFs;
    return {p.tx, p.ty, p.tz, p.rx, p.ry, p.rz};
}

void ComponentInstanceBody::setShouldExport(bool value) {
    Body::setShouldExport(value);
    for (const auto& part : parts) part->setShouldExport(value);
}

void ComponentInstanceBody::setAppearance(std::optional<BodyAppearance> appearance) {
    Body::setAppearance(appearance);
    for (const auto& part : parts) part->setAppearance(appearance);
}

}  // namespace brenmoor
