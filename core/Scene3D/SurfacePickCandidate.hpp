#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <Eigen/Core>

#include "UseCases/PointSelectionID.hpp"

namespace brenmoor {

// A body under a long press: its name and the hit triangle of its mesh.
struct BodyRayHit {
    std::string bodyName;
    std::int64_t faceIndex = 0;
    bool operator==(const BodyRayHit&) const = default;
};

// One choice offered after a long press: a body to select, or a planar face
// of a body whose three points define a new sketch plane.
struct SurfacePickCandidate {
    struct Body {
        std::string name;
        bool operator==(const Body&) const = default;
    };
    struct Face {
        std::string bodyName;
        // Three, winding counter-clockwise about the face's outward normal.
        std::vector<PointSelectionID> pointIDs;
        bool operator==(const Face&) const = default;
    };
    using Kind = std::variant<Body, Face>;

    // Unique within one list: 0, 1, 2, … in list order.
    std::int64_t id = 0;
    Kind kind;
    std::string title;
    std::optional<std::string> subtitle;
    // World positions, three per triangle.
    std::vector<Eigen::Vector3f> highlightTriangles;

    bool isBody() const { return std::holds_alternative<Body>(kind); }
    bool isFace() const { return std::holds_alternative<Face>(kind); }

    // "top", "bottom", "+X", "−X", "+Y" or "−Y" (U+2212): the axis nearest the
    // normal, Z winning ties with X and Y, X with Y.
    static std::string directionWord(const Eigen::Vector3f& normal);
    // Hundredths, rounded half away from zero: (0.7071, 0, −0.7071) → "71,0,-71".
    static std::string roundedKey(const Eigen::Vector3f& vector);
};

}  // namespace brenmoor
