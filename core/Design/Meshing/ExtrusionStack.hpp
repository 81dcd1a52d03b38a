#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>

#include "Design/MeshQuality.hpp"

namespace brenmoor {

class SDFEvaluable;

// A sharp boolean tree of straight extrusions that all run along one
// direction, read into one frame: in frame coordinates every operand is a
// profile in the xy plane swept from `bottom` to `top` along z, so the
// solid is, between any two consecutive end planes, the extrusion of one 2D
// boolean of profiles. Blends, offsets, rounded or tapered or twisted
// walls, other leaves and transforms that tilt one operand against another
// have no such reading.
struct ExtrusionStack {
    struct Operand {
        // Outer loops counter-clockwise, holes clockwise: material on the left.
        std::vector<std::vector<Eigen::Vector2d>> loops;
        double bottom = 0;
        double top = 0;
    };

    enum class Step { operand, unite, subtract, intersect };
    struct Instruction {
        Step step = Step::operand;
        std::size_t operand = 0;
    };

    // Frame coordinates to world, right-handed.
    Eigen::Matrix4d frame = Eigen::Matrix4d::Identity();
    std::vector<Operand> operands;
    // The tree in postfix order.
    std::vector<Instruction> program;

    // The mask has bit i set when the point lies in operand i's solid.
    bool contains(std::uint64_t mask) const;

    // Nothing unless the field is such a tree with at least one boolean and
    // at most 64 operands. Curved boundaries the field measures exactly are
    // divided for the quality.
    static std::optional<ExtrusionStack> read(const SDFEvaluable& sdf, MeshQuality quality);
};

}  // namespace brenmoor
