#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <Eigen/Core>

namespace brenmoor {

// The planar arrangement of up to 64 profiles' boundaries: every boundary
// segment split where another one crosses or touches it, points closer
// than the snapping tolerance made one, and overlapping pieces made one
// edge. Each edge knows which profiles cover its left and its right side,
// so the boundary of any boolean of the profiles is a set of these edges
// and booleans of different subsets share their points exactly.
class ProfileArrangement {
public:
    // Loops with the profile's material on their left.
    using Profile = std::vector<std::vector<Eigen::Vector2d>>;

    struct Edge {
        std::uint32_t from = 0;
        std::uint32_t to = 0;
        // Bit i set: profile i covers that side of from → to.
        std::uint64_t left = 0;
        std::uint64_t right = 0;
    };

    explicit ProfileArrangement(const std::vector<Profile>& profiles);

    const std::vector<Eigen::Vector2d>& points() const { return points_; }
    const std::vector<Edge>& edges() const { return edges_; }
    double tolerance() const { return tolerance_; }

    // Directed edges (pairs of point indices) chained into closed loops of
    // point indices; at a point with several ways on, the sharpest left
    // turn, so loops that touch at a point stay apart. Nothing when an edge
    // leads nowhere.
    std::optional<std::vector<std::vector<std::uint32_t>>> chainedLoops(
        const std::vector<std::pair<std::uint32_t, std::uint32_t>>& directed) const;

private:
    std::vector<Eigen::Vector2d> points_;
    std::vector<Edge> edges_;
    double tolerance_ = 0;
};

// The loops as polygons, each counter-clockwise outer loop with the
// clockwise loops that lie directly inside it. Nothing when a loop has no
// area or a hole lies in no outer loop.
struct ProfileLoopGroup {
    std::vector<Eigen::Vector2d> outer;
    std::vector<std::vector<Eigen::Vector2d>> holes;
};
std::optional<std::vector<ProfileLoopGroup>> groupedLoops(const std::vector<std::vector<Eigen::Vector2d>>& loops);

}  // namespace brenmoor
