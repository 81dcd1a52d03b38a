/*
 * Checks a boolean's blend mode, body count and radius in that order, leaving the kind of error to
 * the caller's factory.
 */
#include "Commands/BooleanBlendRules.hpp"

namespace brenmoor::BooleanBlendRules {

void validate(int bodyCount, BlendMode blendMode, double blendRadius, const ErrorFactory& error) {
    if (blendMode == BlendMode::sharp) {
        // Sharp leaves the body count unchecked; a NaN radius is refused, as it compares unequal
        // to 0.
        if (blendRadius != 0) throw error("Boolean radius is only valid when blend is smooth or chamfer");
        return;
    }
    const std::string mode = blendMode == BlendMode::smooth ? "Smooth" : "Chamfer";
    if (bodyCount != 2) throw error(mode + " boolean operations require exactly two body references");
    // Written so that a NaN radius fails too.
    if (!(blendRadius > 0)) throw error(mode + " boolean operations require radius > 0");
}

}  // namespace brenmoor::BooleanBlendRules
