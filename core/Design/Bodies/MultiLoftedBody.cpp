/*
 * Builds the multi-section loft's distance field from the body and the design, with the edge
 * radius narrowed to float.
 */
#include "Design/Bodies/MultiLoftedBody.hpp"

#include "Design/Design.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"

namespace brenmoor {

std::shared_ptr<const SDFEvaluable> MultiLoftedBody::makeSDF(const Design& design) const {
    return std::make_shared<const SDFMultiLoftedPolygon>(*this, design, std::nullopt, static_cast<float>(edgeRadius));
}

}  // namespace brenmoor
