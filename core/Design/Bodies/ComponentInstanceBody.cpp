/*
 * Answers for a placed component by going to its parts: their fields are joined into one, and
 * export flag and appearance are passed on to them.
 */
#include "Design/Bodies/ComponentInstanceBody.hpp"

#include "Design/Fields/SDFBooleans.hpp"

namespace brenmoor {

std::vector<VarRef> ComponentInstanceBody::allRefs() const {
    // Without solved placement variables the instance depends on none.
    if (!placementDOFs) return {};
    const auto& p = *placementDOFs;
    return {p.tx, p.ty, p.tz, p.rx, p.ry, p.rz};
}

std::shared_ptr<const SDFEvaluable> ComponentInstanceBody::sdf() const {
    std::shared_ptr<const SDFEvaluable> acc;
    for (const auto& part : parts) {
        auto field = part->sdf();
        if (!field) continue;
        // The first field is taken as it is, so one part gives no union; fields a, b, c give
        // union(union(a, b), c).
        acc = acc ? std::make_shared<const SDFUnion>(std::move(acc), std::move(field)) : std::move(field);
    }
    return acc;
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
