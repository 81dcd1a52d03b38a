#include "Design/Meshing/ExtrusionStack.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>
#include <utility>

#include <Eigen/LU>

#include "Design/Fields/CurveSegment2D.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFExtrudedPolygon.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"

namespace brenmoor {

namespace {

constexpr std::size_t kMaxStackOperands = 64;

struct StackArc {
    Eigen::Vector2d center;
    double radius;
    double start;
    double sweep;  // signed: negative runs clockwise
};

std::optional<StackArc> circleArcOf(const CurveSegment2D& segment) {
    if (segment.decodedKind() != CurveSegment2D::Kind::circleArc) return std::nullopt;
    const double start = segment.params[3], end = segment.params2[0];
    const bool clockwise = segment.params2[1] > 0.5f;
    constexpr double twoPi = 2 * std::numbers::pi;
    double sweep = clockwise ? start - end : end - start;
    if (sweep < 0) sweep += twoPi;
    if (sweep > twoPi) sweep -= twoPi;
    return StackArc{segment.center.cast<double>(), segment.params[0], start, clockwise ? -sweep : sweep};
}

// The loop of exact boundary records as a polygon whose area is the
// loop's own: each arc in as many pieces as keep the chord's sagitta
// within the quality's (8 to 1024, as curved boundaries are divided
// everywhere), its points moved out to the radius r·√(θ / sin θ) at which
// a piece of angle θ encloses what its arc does. The surface then stays
// within two thirds of the sagitta, and the volume is the body's. An arc's
// end stays where it is unless the next or previous record continues the
// same circle. Nothing for elliptical arcs and curves, which keep the
// field's own polygon.
std::optional<std::vector<Eigen::Vector2d>> areaKeepingLoop(std::span<const CurveSegment2D> segments, double sagitta) {
    std::vector<Eigen::Vector2d> loop;
    const std::size_t n = segments.size();
    const auto sameCircle = [&](std::size_t i, const StackArc& arc) {
        const auto other = circleArcOf(segments[i % n]);
        return other && other->center == arc.center && other->radius == arc.radius;
    };
    for (std::size_t i = 0; i < n; ++i) {
        const CurveSegment2D& segment = segments[i];
        const auto kind = segment.decodedKind();
        if (kind == CurveSegment2D::Kind::line) {
            loop.push_back(segment.from.cast<double>());
            continue;
        }
        const auto arc = circleArcOf(segment);
        if (!arc || !(arc->radius > 1e-9)) return std::nullopt;
        const double step = 2 * std::acos(1 - std::min(sagitta / arc->radius, 1.0));
        const double pieces = std::clamp(std::ceil(std::abs(arc->sweep) / step), 8.0, 1024.0);
        const double angle = arc->sweep / pieces;
        const double outward = std::sqrt(std::abs(angle) / std::sin(std::abs(angle)));
        const bool startMoves = sameCircle(i + n - 1, *arc);
        for (int k = 0; k < static_cast<int>(pieces); ++k) {
            if (k == 0 && !startMoves) {
                loop.push_back(segment.from.cast<double>());
                continue;
            }
            const double a = arc->start + angle * k;
            loop.push_back(arc->center + arc->radius * outward * Eigen::Vector2d(std::cos(a), std::sin(a)));
        }
    }
    return loop;
}

// An operand as found in the tree: its loops in sketch coordinates and the
// map from sketch to world.
struct FoundExtrusion {
    ExactBodyMesher::OrientedLoops loops;
    Eigen::Matrix4d sketchToWorld;
    double bottom;
    double top;
};

struct StackWalk {
    std::vector<FoundExtrusion> found;
    std::vector<ExtrusionStack::Instruction> program;
    int booleans = 0;

    double sagitta = 0;

    bool visit(const SDFEvaluable& node, const Eigen::Matrix4d& toWorld);
    bool visitExtrusion(const SDFExtrudedPolygon& leaf, const Eigen::Matrix4d& toWorld);
    template <class Node>
    bool visitBoolean(const Node& node, ExtrusionStack::Step step, const Eigen::Matrix4d& toWorld) {
        if (!visit(*node.a, toWorld) || !visit(*node.b, toWorld)) return false;
        program.push_back({step, 0});
        ++booleans;
        return true;
    }
};

bool StackWalk::visit(const SDFEvaluable& node, const Eigen::Matrix4d& toWorld) {
    using Step = ExtrusionStack::Step;
    if (const auto* leaf = sdfAs<SDFExtrudedPolygon>(&node)) return visitExtrusion(*leaf, toWorld);
    if (const auto* u = sdfAs<SDFUnion>(&node)) return visitBoolean(*u, Step::unite, toWorld);
    if (const auto* d = sdfAs<SDFDifference>(&node)) return visitBoolean(*d, Step::subtract, toWorld);
    if (const auto* i = sdfAs<SDFIntersection>(&node)) return visitBoolean(*i, Step::intersect, toWorld);
    if (const auto* moved = sdfAs<SDFTransformed>(&node)) {
        const Eigen::Matrix4d childToWorld = moved->inv.cast<double>().inverse();
        if (!childToWorld.allFinite()) return false;
        return visit(*moved->child, toWorld * childToWorld);
    }
    return false;
}

bool StackWalk::visitExtrusion(const SDFExtrudedPolygon& leaf, const Eigen::Matrix4d& toWorld) {
    if (leaf.edgeRadius != 0 || leaf.draftSin != 0 || leaf.twistRate != 0) return false;
    if (!(leaf.topZ - leaf.bottomZ > 1e-9f) || found.size() == kMaxStackOperands) return false;
    const auto polygonLoop = [](const std::vector<Eigen::Vector2f>& polygon) {
        std::vector<Eigen::Vector2d> points;
        for (const Eigen::Vector2f& p : polygon) points.push_back(p.cast<double>());
        return points;
    };
    // Where the field measures the exact boundary, the mesh follows it;
    // elsewhere it follows the polygon the field measures.
    std::vector<Eigen::Vector2d> outer = polygonLoop(leaf.polygon);
    if (leaf.segments) {
        auto curved = areaKeepingLoop(*leaf.segments, sagitta);
        if (!curved) return false;
        outer = std::move(*curved);
    }
    std::vector<std::vector<Eigen::Vector2d>> holes;
    for (std::size_t k = 0; k < leaf.holePolygons.size(); ++k) {
        std::vector<Eigen::Vector2d> points = polygonLoop(leaf.holePolygons[k]);
        if (leaf.holeSegments && k < leaf.holeSegments->size() && !(*leaf.holeSegments)[k].empty()) {
            auto curved = areaKeepingLoop((*leaf.holeSegments)[k], sagitta);
            if (!curved) return false;
            points = std::move(*curved);
        }
        holes.push_back(ExactBodyMesher::sanitizedLoop(points));
    }
    auto loops = ExactBodyMesher::orientedLoops(ExactBodyMesher::sanitizedLoop(outer), std::move(holes));
    if (!loops) return false;
    program.push_back({ExtrusionStack::Step::operand, found.size()});
    found.push_back({std::move(*loops), toWorld * leaf.s2w.cast<double>(), leaf.bottomZ, leaf.topZ});
    return true;
}

// The operand in the frame, when its sketch plane is parallel to the
// frame's xy plane: (x, y, z) ↦ (A·(x, y) + t, s·z + u).
std::optional<ExtrusionStack::Operand> operandInFrame(const FoundExtrusion& found,
                                                      const Eigen::Matrix4d& worldToFrame) {
    const Eigen::Matrix4d m = worldToFrame * found.sketchToWorld;
    const double scale = m.topLeftCorner<3, 3>().cwiseAbs().maxCoeff();
    const double tilt = std::max({std::abs(m(0, 2)), std::abs(m(1, 2)), std::abs(m(2, 0)), std::abs(m(2, 1))});
    if (!(scale > 0) || tilt > 1e-6 * scale || !(std::abs(m(2, 2)) > 1e-6 * scale)) return std::nullopt;
    const Eigen::Matrix2d linear = m.topLeftCorner<2, 2>();
    const double determinant = linear.determinant();
    if (!(std::abs(determinant) > 1e-9 * scale * scale)) return std::nullopt;
    const Eigen::Vector2d shift(m(0, 3), m(1, 3));
    ExtrusionStack::Operand operand;
    const auto place = [&](std::vector<Eigen::Vector2d> loop) {
        for (Eigen::Vector2d& p : loop) p = linear * p + shift;
        // A mirroring map turns the winding; material stays on the left.
        if (determinant < 0) std::reverse(loop.begin(), loop.end());
        operand.loops.push_back(std::move(loop));
    };
    place(found.loops.outer);
    for (const auto& hole : found.loops.holes) place(hole);
    const double a = m(2, 2) * found.bottom + m(2, 3);
    const double b = m(2, 2) * found.top + m(2, 3);
    operand.bottom = std::min(a, b);
    operand.top = std::max(a, b);
    return operand;
}

}  // namespace

bool ExtrusionStack::contains(std::uint64_t mask) const {
    std::vector<bool> values;
    values.reserve(program.size());
    for (const Instruction& instruction : program) {
        if (instruction.step == Step::operand) {
            values.push_back(((mask >> instruction.operand) & 1u) != 0);
            continue;
        }
        const bool b = values.back();
        values.pop_back();
        const bool a = values.back();
        switch (instruction.step) {
            case Step::unite: values.back() = a || b; break;
            case Step::subtract: values.back() = a && !b; break;
            case Step::intersect: values.back() = a && b; break;
            case Step::operand: break;
        }
    }
    return !values.empty() && values.back();
}

std::optional<ExtrusionStack> ExtrusionStack::read(const SDFEvaluable& sdf, MeshQuality quality) {
    StackWalk walk;
    walk.sagitta = MeshQualities::maxSagitta(quality);
    if (!walk.visit(sdf, Eigen::Matrix4d::Identity()) || walk.booleans == 0 || walk.found.empty()) return std::nullopt;
    ExtrusionStack stack;
    stack.frame = walk.found.front().sketchToWorld;
    const Eigen::Vector4d bottomRow(0, 0, 0, 1);
    if (!stack.frame.allFinite() || !stack.frame.row(3).transpose().isApprox(bottomRow)) return std::nullopt;
    // A left-handed frame would wind every face inside out: its z turns.
    if (stack.frame.topLeftCorner<3, 3>().determinant() < 0) stack.frame.col(2) *= -1;
    const Eigen::Matrix4d worldToFrame = stack.frame.inverse();
    if (!worldToFrame.allFinite()) return std::nullopt;
    for (const FoundExtrusion& found : walk.found) {
        auto operand = operandInFrame(found, worldToFrame);
        if (!operand) return std::nullopt;
        stack.operands.push_back(std::move(*operand));
    }
    stack.program = std::move(walk.program);
    return stack;
}

}  // namespace brenmoor
