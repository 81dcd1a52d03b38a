#pragma once

#include <Eigen/Core>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"

// Draws sketch profiles into an executor by script commands, as a replay
// does: named points and lines in a named sketch, and sketch planes parallel
// to XY through three named 3D points. Executor and sketch model are the
// caller's.
class ScriptSketch {
public:
    using Loop = brenmoor::RegionIntent::Loop;
    using C = brenmoor::CADCommand;

    explicit ScriptSketch(brenmoor::CADCommandExecutor& executor) : executor_(executor) {}

    // Points prefix + "_p<i>" at the corners and lines prefix + "<i>" from
    // corner i to corner i + 1, closing the loop; the loop in that order.
    Loop polygon(const std::string& sketch, const std::string& prefix, const std::vector<Eigen::Vector2d>& corners) {
        executor_.execute(C::WithSketch{sketch});
        for (std::size_t i = 0; i < corners.size(); ++i) {
            executor_.execute(C::Point2D{pointName(prefix, i), corners[i].x(), corners[i].y()});
        }
        Loop loop;
        for (std::size_t i = 0; i < corners.size(); ++i) {
            const std::string name = prefix + std::to_string(i);
            executor_.execute(C::Line2D{name, pointName(prefix, i), pointName(prefix, (i + 1) % corners.size())});
            loop.push_back({name, false});
        }
        return loop;
    }
    Loop square(const std::string& sketch, const std::string& prefix, double x, double y, double size) {
        return polygon(sketch, prefix, {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}});
    }
    // A construction line from (x1, y1) to (x2, y2), as revolve axes are drawn.
    void constructionLine(const std::string& sketch, const std::string& name, Eigen::Vector2d from,
                          Eigen::Vector2d to) {
        executor_.execute(C::WithSketch{sketch});
        executor_.execute(C::Point2D{name + "_a", from.x(), from.y()});
        executor_.execute(C::Point2D{name + "_b", to.x(), to.y()});
        executor_.execute(C::Line2D{name, name + "_a", name + "_b", true});
    }
    // A sketch plane through (0,0,z), (1,0,z) and (0,1,z): normal +z.
    void parallelPlane(const std::string& name, double z) {
        for (const auto& [suffix, x, y] : {std::tuple{"_o", 0.0, 0.0}, {"_x", 1.0, 0.0}, {"_y", 0.0, 1.0}}) {
            executor_.execute(C::Point3D{name + suffix, x, y, z});
        }
        executor_.execute(C::CreateSketchPlane{name, name + "_o", name + "_x", name + "_y"});
    }

    static brenmoor::RegionIntent region(Loop outer, std::optional<std::vector<Loop>> holes = std::nullopt) {
        return brenmoor::RegionIntent(std::move(outer), std::move(holes), {});
    }

private:
    static std::string pointName(const std::string& prefix, std::size_t i) { return prefix + "_p" + std::to_string(i); }

    brenmoor::CADCommandExecutor& executor_;
};
