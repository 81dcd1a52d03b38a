/*
 * Chooses among nine boolean node classes by operation and blend mode. combine picks the family of
 * three classes that belongs to the operation, and build picks the sharp, smooth or chamfer member
 * of it. Both operands are moved through the two steps into the new node in the order given. No
 * state is kept between calls.
 */
#include "Design/Fields/SDFCombiner.hpp"

#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"

namespace brenmoor {

namespace {

template <class Sharp, class Smooth, class Chamfer>
std::shared_ptr<const SDFEvaluable> build(std::shared_ptr<const SDFEvaluable> a, std::shared_ptr<const SDFEvaluable> b,
                                          BlendMode blendMode, float radius) {
    // No default label, so a compiler that warns about unhandled enumerators points here when a
    // blend mode is added. Sharp leaves the switch because its constructor takes no radius.
    switch (blendMode) {
        case BlendMode::smooth: return std::make_shared<const Smooth>(std::move(a), std::move(b), radius);
        case BlendMode::chamfer: return std::make_shared<const Chamfer>(std::move(a), std::move(b), radius);
        case BlendMode::sharp: break;
    }
    return std::make_shared<const Sharp>(std::move(a), std::move(b));
}

}  // namespace

std::shared_ptr<const SDFEvaluable> SDFCombiner::combine(CSGOperation operation, std::shared_ptr<const SDFEvaluable> a,
                                                         std::shared_ptr<const SDFEvaluable> b, BlendMode blendMode,
                                                         float radius) {
    switch (operation) {
        case CSGOperation::difference:
            return build<SDFDifference, SDFSmoothDifference, SDFChamferDifference>(
                std::move(a), std::move(b), blendMode, radius);
        case CSGOperation::intersection:
            return build<SDFIntersection, SDFSmoothIntersection, SDFChamferIntersection>(
                std::move(a), std::move(b), blendMode, radius);
        case CSGOperation::union_: break;
    }
    return build<SDFUnion, SDFSmoothUnion, SDFChamferUnion>(std::move(a), std::move(b), blendMode, radius);
}

}  // namespace brenmoor
