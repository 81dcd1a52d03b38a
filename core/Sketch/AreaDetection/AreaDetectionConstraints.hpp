#pragma once

#include <algorithm>
#include <array>

#include "Design/Constraints/Constraint.hpp"

namespace brenmoor {

// The constraints area detection reads: points held on curves and curves
// held tangent. It passes over every other kind, so inputs that differ only
// there detect alike.
inline bool areaDetectionReads(const Constraint& constraint) {
    constexpr std::array read = {
        ConstraintKind::circleTangentCircle, ConstraintKind::circleTangentLine,   ConstraintKind::ellipseTangentLine,
        ConstraintKind::splineTangentLine,   ConstraintKind::pointLineCoincident, ConstraintKind::pointOnCircle,
        ConstraintKind::pointOnEllipse,
    };
    return std::ranges::find(read, constraint.kind()) != read.end();
}

}  // namespace brenmoor
