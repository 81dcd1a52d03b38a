/*
 * Shifts another field's value by a constant and passes its gradient through, since a constant
 * changes no slope; the box grows by the shift's magnitude.
 */
#include "Design/Fields/SDFOffset.hpp"

#include <cmath>

namespace brenmoor {

SDFValueGradient SDFOffset::evaluateWithGradient(const Eigen::Vector3f& p) const {
    SDFValueGradient result = inner->evaluateWithGradient(p);
    result.value -= offset;
    return result;
}

SDFBoundingBox SDFOffset::boundingBox() const {
    const SDFBoundingBox box = inner->boundingBox();
    const Eigen::Vector3f grow = Eigen::Vector3f::Constant(std::fabs(offset));
    return {box.min - grow, box.max + grow};
}

}  // namespace brenmoor
