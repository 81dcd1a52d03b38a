/*
 * Builds the body list's rows afresh on each call; the design is held weakly, so one already gone
 * gives an empty list.
 */
#include "Window/BodyListSceneModel.hpp"

#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"

namespace brenmoor {

std::vector<BodyListSceneModel::Row> BodyListSceneModel::rows() const {
    std::vector<Row> rows;
    const auto design = design_.lock();
    if (!design) return rows;
    for (const auto& body : design->allBodies()) {
        rows.push_back({body->name(), !body->shouldExport() || hiddenBodyNames().contains(body->name())});
    }
    return rows;
}

}  // namespace brenmoor
