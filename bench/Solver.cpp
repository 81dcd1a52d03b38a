// One full constraint solve of generated sketches of growing size, from a
// perturbed start: chains and grids of points on "XY" joined by lines whose
// lengths are driving dimensions. A sketch with thousands of constraints must
// still solve interactively. The linear algebra is chosen automatically, or
// forced dense or sparse for comparison. Arguments: shape 0 chain, 1 grid,
// 2 conflicting grid; algebra 0 automatic, 1 dense, 2 sparse.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "Design/Constraints/PointOnPlane.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Utilities/AppLogger.hpp"

using namespace brenmoor;

namespace {

using LinearAlgebra = LevenbergMarquardtSolver::Settings::LinearAlgebra;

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
Sketch makeSketch(Shape shape, int size) {
    auto design = Design::create();
    std::mt19937 engine(42);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<std::shared_ptr<Point3D>> points;
    std::vector<Eigen::Vector3d> exact;
    auto addPoint = [&](const Eigen::Vector3d& at) {
        auto p = Point3D::create(design, at.x(), at.y(), at.z());
        design->ensurePointOnPlane(p, design->sketchXY());
        points.push_back(p);
        exact.push_back(at);
    };
    auto join = [&](int a, int b, double scale = 1) {
        auto line = Line3D::create(design, points[a], points[b]);
        VarRef length = design->makeVarRef(scale * (exact[a] - exact[b]).norm());
        design->markVarDriving(length);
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
    return {design, design->vars(), design->fixedRefs(), design->drivingRefs()};
}

void solveSketch(benchmark::State& state) {
    AppLogger::setSink(nullptr);
    auto shape = static_cast<Shape>(state.range(0));
    auto size = static_cast<int>(state.range(1));
    auto mode = static_cast<LinearAlgebra>(state.range(2));
    Sketch sketch = makeSketch(shape, size);
    LevenbergMarquardtSolver::Settings settings;
    settings.linearAlgebra = mode;

    LevenbergMarquardtSolver::SolveReport report;
    for (auto _ : state) {
        state.PauseTiming();
        sketch.design->replaceVariableState(sketch.start, sketch.fixedRefs, sketch.drivingRefs);
        state.ResumeTiming();
        std::lock_guard lock(sketch.design->stateLock());
        report = LevenbergMarquardtSolver::solve(*sketch.design, settings);
        benchmark::DoNotOptimize(report);
    }
    state.counters["constraints"] = static_cast<double>(sketch.design->constraints().size());
    state.counters["iterations"] = report.iterations;
    state.counters["converged"] = report.termination == LevenbergMarquardtSolver::TerminationReason::converged;
    state.counters["finalError"] = report.finalError;
}

// Sizes give about 10, 100, 1,000 and 5,000 constraints; the dense
// factorisation is compared up to 1,000.
void sizes(benchmark::internal::Benchmark* b) {
    const std::vector<std::pair<Shape, std::vector<int>>> shapes{{chain, {5, 50, 500, 2500}}, {grid, {2, 6, 18, 41}}};
    // Over-constrained sketches of about 100 and 1,000 constraints: the worst case.
    for (int size : {4, 12}) b->Args({conflicting, size, static_cast<int>(LinearAlgebra::automatic)});
    for (const auto& [shape, counts] : shapes) {
        for (std::size_t i = 0; i < counts.size(); ++i) {
            b->Args({shape, counts[i], static_cast<int>(LinearAlgebra::automatic)});
            if (i >= 1 && i <= 2) {
                b->Args({shape, counts[i], static_cast<int>(LinearAlgebra::dense)});
                b->Args({shape, counts[i], static_cast<int>(LinearAlgebra::sparse)});
            }
        }
    }
    b->ArgNames({"shape", "size", "algebra"});
}

}  // namespace

BENCHMARK(solveSketch)->Apply(sizes)->Unit(benchmark::kMillisecond);
