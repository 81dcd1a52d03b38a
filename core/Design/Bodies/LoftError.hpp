/*
 * Carries the reason a loft is refused in two forms, a kind that calling code can branch on and a
 * readable sentence; the constructor is private, so new errors come from the static factories,
 * which keep each kind paired with its text.
 */
#pragma once

#include <string>

#include "Utilities/BrenmoorError.hpp"

namespace brenmoor {

// Why a loft between two profiles cannot be built.
class LoftError : public BrenmoorError {
public:
    enum class Kind { mismatchedHoles, degeneratePlanes, emptyProfile };

    // The counts go into the text as given; the caller has already compared them.
    static LoftError mismatchedHoles(int start, int end) {
        return {Kind::mismatchedHoles, "Loft requires matching hole counts (start has " + std::to_string(start) +
                                           ", end has " + std::to_string(end) + ")."};
    }
    static LoftError degeneratePlanes() {
        return {
            Kind::degeneratePlanes, "Loft requires two distinct, non-coincident planes separated along their normals."};
    }
    static LoftError emptyProfile() { return {Kind::emptyProfile, "Loft profiles must each have a closed boundary."}; }

    Kind kind() const { return kind_; }

private:
    LoftError(Kind kind, const std::string& description) : BrenmoorError(description), kind_(kind) {}
    Kind kind_;
};

}  // namespace brenmoor
