/*
 * Decides whether a profile's loops are fit to build a body on. Each helper returns a plain
 * verdict and checkInvariants passes it to the check macro; the helpers and loop variables are
 * marked maybe_unused for builds where the macro drops its arguments.
 */
#include "Design/Bodies/SketchProfile.hpp"

#include "Utilities/Check.hpp"

namespace brenmoor {

namespace {

[[maybe_unused]] bool isFinite(const SketchProfile::Polygon& loop) {
    for (const auto& point : loop) {
        if (!point.allFinite()) return false;
    }
    return true;
}

// Each piece starts where the one before it ends, the first where the last ends.
[[maybe_unused]] bool isClosedChain(const SketchProfile::Curve& chain) {
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto& piece = chain[i];
        if (!piece.fromPoint.allFinite() || !piece.toPoint.allFinite()) return false;
        // The modulo pairs the last piece with the first, so a lone piece must end at the vertex
        // it starts from. An empty chain passes.
        if (!(chain[(i + 1) % chain.size()].fromVertex == piece.toVertex)) return false;
    }
    return true;
}

}  // namespace

void SketchProfile::checkInvariants() const {
    BRENMOOR_EXPENSIVE_CHECK(isFinite(boundary), "a profile's outline has finite points");
    if (holes) {
        for ([[maybe_unused]] const auto& hole : *holes) {
            BRENMOOR_EXPENSIVE_CHECK(isFinite(hole), "a profile's holes have finite points");
        }
    }
    if (curvedBoundary) BRENMOOR_EXPENSIVE_CHECK(isClosedChain(*curvedBoundary), "a profile's curved outline closes");
    if (curvedHoles) {
        for ([[maybe_unused]] const auto& hole : *curvedHoles) {
            BRENMOOR_EXPENSIVE_CHECK(isClosedChain(hole), "a profile's curved holes close");
        }
    }
}

}  // namespace brenmoor
