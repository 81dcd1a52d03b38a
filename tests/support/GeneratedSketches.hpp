#pragma once

// Generated sketches shared by the solver and diagnostics benchmarks and the
// solver's tests: chains and grids of points on "XY" joined by lines whose
// lengths are driving dimensions, started from a perturbed position.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <random>
#include <vector>

#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"

namespace brenmoor::bench {

// conflicting: a grid whose squares also carry both diagonals 5 % too long,
// so no solution exists and the solve runs to its iteration limit.
enum Shape { chain = 0, grid = 1, conflicting = 2 };

struct Sketch {
    std::shared_ptr<Design> design;
    VariableTable start;
    RefSet fixedRefs;
    RefSet drivingRefs;
};

// Lines of exact lengths between the unperturbed points, then every free
// coordinate moved by up to ±10 % of a line's length, off the plane too.
inline Sketch makeSketch(Shape shape, int size) {
    auto design = Design::create();
    std::mt19937 engine(42);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::shared_ptr<Point3D>> points;
    std::vector<Eigen::Vector3d> exact;
    auto addPoint = [&](const Eigen::Vector3d& at) {
        auto p = Point3D::create(design, at.x(), at.y(), at.z());
        design->ensurePointOnPlane(p, design->referenceSystem().xy());
        points.push_back(p);
        exact.push_back(at);
    };
    auto join = [&](int a, int b, double scale = 1) {
        auto line = Line3D::create(design, points[a], points[b]);
        VarRef length = design->variables().makeVarRef(scale * (exact[a] - exact[b]).norm());
        design->variables().markVarDriving(length);
        PointPointDistance::create(design, line->p1, line->p2, length);
    };
    if (shape == chain) {
        // A meandering polyline of `size` points.
        Eigen::Vector3d at(0, 0, 0);
        double heading = 0;
        for (int i = 0; i < size; ++i) {
            addPoint(at);
            heading += (unit(engine) - 0.5) * 1.5;
            at += 10 * Eigen::Vector3d(std::cos(heading), std::sin(heading), 0);
        }
        for (int i = 0; i + 1 < size; ++i) join(i, i + 1);
    } else {
        // A size × size grid of squares.
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j) addPoint(Eigen::Vector3d(10.0 * i, 10.0 * j, 0));
        }
        for (int i = 0; i < size; ++i) {
            for (int j = 0; j < size; ++j) {
                int k = i * size + j;
                if (j + 1 < size) join(k, k + 1);
                if (i + 1 < size) join(k, k + size);
                if (shape == conflicting && i + 1 < size && j + 1 < size) {
                    join(k, k + size + 1, 1.05);
                    join(k + 1, k + size, 1.05);
                }
            }
        }
    }
    points.front()->fixAll();
    for (std::size_t i = 1; i < points.size(); ++i) {
        points[i]->setX(exact[i].x() + (unit(engine) - 0.5) * 2);
        points[i]->setY(exact[i].y() + (unit(engine) - 0.5) * 2);
        points[i]->setZ((unit(engine) - 0.5) * 2);
    }
    std::lock_guard lock(design->stateLock());
    return {design, design->variables().vars(), design->variables().fixedRefs(), design->variables().drivingRefs()};
}

// How far a synchronous solve of the design as it stands moves any variable:
// nothing beyond rounding when the state it is given is a solved one.
inline double synchronousSolveDrift(Design& design, int maxIterations = 200, double tolerance = 1e-8) {
    std::lock_guard lock(design.stateLock());
    const VariableTable before = design.variables().vars();
    design.optimizeConstraints(maxIterations, tolerance);
    double drift = 0;
    for (VarRef ref : before.keys()) {
        drift = std::max(drift, std::abs(design.variables().vars().valueOrZero(ref) - before.valueOrZero(ref)));
    }
    return drift;
}

}  // namespace brenmoor::bench
