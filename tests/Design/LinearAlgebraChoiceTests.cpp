#include <gtest/gtest.h>

#include <mutex>

#include "Design/Constraints/SplineTangentLine.hpp"
#include "Design/Elements/Spline3D.hpp"
#include "Design/LinearAlgebraChoice.hpp"
#include "GeneratedSketches.hpp"

using namespace brenmoor;

namespace {

// The choice reads the rows the last update left, as the solver does.
bool prefersDense(Design& design) {
    std::lock_guard lock(design.stateLock());
    std::vector<std::shared_ptr<Constraint>> constraints = design.constraints();
    for (const auto& c : constraints) c->update();
    return LinearAlgebraChoice::prefersDense(constraints, design.variables().freeReferences(constraints));
}

TEST(LinearAlgebraChoice, SmallSketchesGoDenseLargeChainsSparse) {
    EXPECT_TRUE(prefersDense(*bench::makeSketch(bench::chain, 5).design));
    EXPECT_FALSE(prefersDense(*bench::makeSketch(bench::chain, 1500).design));
}

// A tangency on a spline through every point of a long chain names all of
// the spline's references, yet each of its rows ties only the few around its
// control point: the chain stays sparse.
TEST(LinearAlgebraChoice, ATangencyOnALongSplineKeepsTheChainSparse) {
    auto sketch = bench::makeSketch(bench::chain, 1500);
    auto& design = sketch.design;
    std::vector<std::shared_ptr<Point3D>> points;
    for (const auto& element : design->elements()) {
        if (auto point = std::dynamic_pointer_cast<Point3D>(element)) points.push_back(point);
    }
    ASSERT_GE(points.size(), 1500u);
    points.erase(points.begin(), points.end() - 1500);  // the chain's, after the reference points
    auto spline = Spline3D::create(design, points);
    auto line = Line3D::create(design, points[700], points[701]);
    auto tangency = SplineTangentLine::create(design, spline, line, 700);
    ASSERT_GE(tangency->allRefs().size(), 3u * 1500u);
    EXPECT_FALSE(prefersDense(*design));
}

}  // namespace
