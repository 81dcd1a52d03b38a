// Region loops list their entries in the order the eye follows them, round
// either way: a line, an arc or an open spline is walked the way the loop
// runs whatever way it was drawn; a piece of a circle or an ellipse goes
// counter-clockwise round it unless written reversed. Each case is a
// 10 × 10 square a (0, 0), b (10, 0), c (10, 10), d (0, 10) with one side or
// corner drawn as the entry under test, named counter-clockwise and
// clockwise, as an outline and as a hole in a 30 × 30 plate around it.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "Design/Design.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Ellipse2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"

using namespace brenmoor;

namespace {

class LoopDirectionTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design;
    std::shared_ptr<SketchModel> model;
    RegionReplayResolutionService service{std::make_shared<AreaBoundaryResolutionService>()};
    RegionReplayResolutionService::ContextVariables variables;
    std::map<std::string, std::shared_ptr<Point2D>> points;

    void startSketch() {
        design = Design::create();
        model = makeSketchModel(design);
        variables.clear();
        points = {{"a", Point2D::create(0, 0)},
                  {"b", Point2D::create(10, 0)},
                  {"c", Point2D::create(10, 10)},
                  {"d", Point2D::create(0, 10)}};
    }
    void bind(const std::string& name, const std::shared_ptr<Element2D>& element) { variables[name] = element; }
    // A side from one named corner to another, named after the corners in
    // counter-clockwise order (ab, bc, cd, da) whichever way it is drawn.
    void side(const std::string& from, const std::string& to) {
        auto line = Line2D::create(points[from], points[to]);
        model->sketchStore().addLineToStorage(line);
        const bool counterClockwise = (from == "a" && to == "b") || (from == "b" && to == "c") ||
                                      (from == "c" && to == "d") || (from == "d" && to == "a");
        bind(counterClockwise ? from + to : to + from, line);
    }
    void arc(Point2 center, const std::string& from, const std::string& to, bool clockwise) {
        auto arc = Arc2D::create(Point2D::create(center), points[from], points[to], clockwise);
        model->sketchStore().addArcToStorage(arc);
        bind("arc", arc);
    }
    // The plate around the square, sides o1…o4.
    void plate() {
        const Point2 corners[] = {{-10, -10}, {20, -10}, {20, 20}, {-10, 20}};
        for (int k = 0; k < 4; ++k) {
            auto line = Line2D::create(Point2D::create(corners[k]), Point2D::create(corners[(k + 1) % 4]));
            model->sketchStore().addLineToStorage(line);
            bind("o" + std::to_string(k + 1), line);
        }
    }
    // The outline's area less its holes'.
    double resolvedArea(const RegionIntent& intent) {
        const auto region = service.resolveArea(0, intent, "Extrude", *design, *model, variables);
        double area = std::fabs(AreaDetectionEngine::signedArea(region.boundary));
        if (region.holes) {
            for (const auto& hole : *region.holes) area -= std::fabs(AreaDetectionEngine::signedArea(hole));
        }
        return area;
    }
};

RegionIntent::Loop loopOf(const std::vector<std::string>& names) {
    RegionIntent::Loop entries;
    for (const auto& name : names) {
        const bool reversed = name.front() == '-';
        entries.push_back({reversed ? name.substr(1) : name, reversed});
    }
    return entries;
}

struct LoopCase {
    std::string name;
    std::function<void()> draw;
    std::vector<std::string> counterClockwise;
    std::vector<std::string> clockwise;
    double area;
    // The length of its curved entries: the outline is measured flattened,
    // each chord within 0.1 of its curve.
    double curvedLength;
    // As a hole it would hold faces of the square and of the curve: a hole
    // divided inside by other curves is checked apart.
    bool dividedInside = false;
};

TEST_F(LoopDirectionTest, EveryEntryKindIsWalkedEitherWayInLoopsListedEitherWay) {
    using std::numbers::pi;
    const double concaveRadius = std::sqrt(50.0);
    const double ellipseFocus = std::sqrt(7.0);  // semi-axes 4 and 3
    const auto square = [&](const std::vector<std::pair<std::string, std::string>>& sides) {
        for (const auto& [from, to] : sides) side(from, to);
    };
    const auto circleAtB = [&] {
        auto circle = Circle2D::create(points["b"], 3);
        model->sketchStore().addCircleToStorage(circle);
        bind("curve", circle);
    };
    const auto ellipseAtB = [&] {
        auto ellipse = Ellipse2D::create(
            Point2D::create(10 - ellipseFocus, 0), Point2D::create(10 + ellipseFocus, 0), Point2D::create(10, 3));
        model->sketchStore().addEllipseToStorage(ellipse);
        bind("curve", ellipse);
    };
    // The top side as a wave through (7.5, 11), (5, 10) and (2.5, 9): its
    // halves mirror each other through (5, 10) and enclose no area with it.
    const auto waveFrom = [&](const std::string& from, const std::string& to) {
        std::vector<std::shared_ptr<Point2D>> through = {
            points[from], Point2D::create(7.5, 11), Point2D::create(5, 10), Point2D::create(2.5, 9), points[to]};
        if (from == "d") std::swap(through[1], through[3]);
        auto spline = Spline2D::create(through, false);
        model->sketchStore().addSplineToStorage(spline);
        bind("wave", spline);
    };
    const double quarterEllipse = 0.25 * 4 * 3 * pi;
    const double quarterEllipseLength = 5.53;  // a quarter of the 4 × 3 ellipse's 22.10
    const std::vector<LoopCase> cases = {
        {"sides drawn clockwise",
         [&] {
             square({{"b", "a"}, {"c", "b"}, {"d", "c"}, {"a", "d"}});
         },
         {"ab", "bc", "cd", "da"},
         {"da", "cd", "bc", "ab"},
         100,
         0},
        {"concave arc drawn counter-clockwise",
         [&] {
             square({{"a", "b"}, {"b", "c"}, {"d", "a"}});
             arc({5, 15}, "d", "c", false);
         },
         {"ab", "bc", "arc", "da"},
         {"da", "arc", "bc", "ab"},
         100 - 25 * (pi / 2 - 1),
         concaveRadius * pi / 2},
        {"concave arc drawn clockwise",
         [&] {
             square({{"a", "b"}, {"b", "c"}, {"d", "a"}});
             arc({5, 15}, "c", "d", true);
         },
         {"ab", "bc", "arc", "da"},
         {"da", "arc", "bc", "ab"},
         100 - 25 * (pi / 2 - 1),
         concaveRadius * pi / 2},
        {"convex arc drawn counter-clockwise",
         [&] {
             square({{"a", "b"}, {"c", "d"}, {"d", "a"}});
             arc({10, 5}, "b", "c", false);
         },
         {"ab", "arc", "cd", "da"},
         {"da", "cd", "arc", "ab"},
         100 + 12.5 * pi,
         5 * pi},
        {"convex arc drawn clockwise",
         [&] {
             square({{"a", "b"}, {"c", "d"}, {"d", "a"}});
             arc({10, 5}, "c", "b", true);
         },
         {"ab", "-arc", "cd", "da"},
         {"da", "cd", "-arc", "ab"},
         100 + 12.5 * pi,
         5 * pi},
        {"circle bitten out of a corner",
         [&] {
             square({{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}});
             circleAtB();
         },
         {"ab", "-curve", "bc", "cd", "da"},
         {"da", "cd", "bc", "curve", "ab"},
         100 - 9 * pi / 4,
         3 * pi / 2},
        {"circle round a corner",
         [&] {
             square({{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}});
             circleAtB();
         },
         {"ab", "curve", "bc", "cd", "da"},
         {"da", "cd", "bc", "-curve", "ab"},
         100 + 27 * pi / 4,
         9 * pi / 2,
         true},
        {"ellipse bitten out of a corner",
         [&] {
             square({{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}});
             ellipseAtB();
         },
         {"ab", "-curve", "bc", "cd", "da"},
         {"da", "cd", "bc", "curve", "ab"},
         100 - quarterEllipse,
         quarterEllipseLength},
        {"ellipse round a corner",
         [&] {
             square({{"a", "b"}, {"b", "c"}, {"c", "d"}, {"d", "a"}});
             ellipseAtB();
         },
         {"ab", "curve", "bc", "cd", "da"},
         {"da", "cd", "bc", "-curve", "ab"},
         100 + 3 * quarterEllipse,
         3 * quarterEllipseLength,
         true},
        {"open spline drawn from c to d",
         [&] {
             square({{"a", "b"}, {"b", "c"}, {"d", "a"}});
             waveFrom("c", "d");
         },
         {"ab", "bc", "wave", "da"},
         {"da", "wave", "bc", "ab"},
         100,
         12},
        {"open spline drawn from d to c",
         [&] {
             square({{"a", "b"}, {"b", "c"}, {"d", "a"}});
             waveFrom("d", "c");
         },
         {"ab", "bc", "wave", "da"},
         {"da", "wave", "bc", "ab"},
         100,
         12},
    };
    for (const auto& testCase : cases) {
        for (const bool counterClockwise : {true, false}) {
            for (const bool asHole : {false, true}) {
                if (asHole && testCase.dividedInside) continue;
                SCOPED_TRACE(testCase.name + (counterClockwise ? ", counter-clockwise" : ", clockwise") +
                             (asHole ? ", as a hole" : ""));
                startSketch();
                testCase.draw();
                const auto entries = loopOf(counterClockwise ? testCase.counterClockwise : testCase.clockwise);
                const double tolerance = 0.1 * testCase.curvedLength + 1e-9;
                try {
                    if (asHole) {
                        plate();
                        const RegionIntent intent(
                            loopOf({"o1", "o2", "o3", "o4"}), std::vector<RegionIntent::Loop>{entries}, {});
                        EXPECT_NEAR(resolvedArea(intent), 900 - testCase.area, tolerance);
                    } else {
                        EXPECT_NEAR(resolvedArea(RegionIntent(entries, std::nullopt, {})), testCase.area, tolerance);
                    }
                } catch (const std::exception& error) {
                    ADD_FAILURE() << error.what();
                }
            }
        }
    }
}

// A closed spline drawn twice, the second time from another of its points
// and the other way round, bounds the areas it bounds drawn once, and a loop
// naming the second copy finds them: walked the second copy's way, a loop
// runs against the first's. The spline rounds the rhombus (±10, 0),
// (0, ±10): 189.2 + 72√2 by Green's theorem over its cubic pieces (see the
// area detection tests); the line x = 0 cuts it into halves.
TEST_F(LoopDirectionTest, AClosedSplineDrawnAgainBackwardsIsFoundByEitherCopy) {
    const double rounded = 189.2 + 72 * std::sqrt(2.0);
    struct Case {
        std::string name;
        std::vector<std::string> loop;
        bool cut;
        double area;
        std::vector<Eigen::Vector2d> witnesses;
    };
    const Case cases[] = {
        {"the first copy", {"first"}, false, rounded, {}},
        {"the second copy", {"second"}, false, rounded, {}},
        {"the second copy reversed", {"-second"}, false, rounded, {}},
        // The cut is drawn upwards: counter-clockwise round the right half
        // it runs down, against its own direction.
        {"the right half by the first copy", {"first", "-cut"}, true, rounded / 2, {{5, 0}}},
        {"the right half by the second copy", {"-second", "-cut"}, true, rounded / 2, {{5, 0}}},
        {"the right half clockwise by the second copy", {"cut", "second"}, true, rounded / 2, {{5, 0}}},
        {"the left half clockwise by the second copy", {"second", "-cut"}, true, rounded / 2, {{-5, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        startSketch();
        const std::vector<Point2> corners{{10, 0}, {0, 10}, {-10, 0}, {0, -10}};
        std::vector<std::shared_ptr<Point2D>> forwards, backwards;
        for (std::size_t i = 0; i < 4; ++i) {
            forwards.push_back(Point2D::create(corners[i]));
            // From (0, 10) the other way round: (0, 10), (10, 0), (0, −10), (−10, 0).
            backwards.push_back(Point2D::create(corners[(5 - i) % 4]));
        }
        const auto first = Spline2D::create(forwards, true), second = Spline2D::create(backwards, true);
        model->sketchStore().addSplineToStorage(first);
        model->sketchStore().addSplineToStorage(second);
        bind("first", first);
        bind("second", second);
        if (c.cut) {
            auto line = Line2D::create(Point2D::create(0, -12), Point2D::create(0, 12));
            model->sketchStore().addLineToStorage(line);
            bind("cut", line);
        }
        try {
            const auto region = service.resolveArea(
                0, RegionIntent(loopOf(c.loop), std::nullopt, c.witnesses), "Extrude", *design, *model, variables);
            // The cubic pieces are followed by a few points each.
            EXPECT_NEAR(std::fabs(AreaDetectionEngine::signedArea(region.boundary)) / c.area, 1, 0.01);
            if (c.cut) {
                const double side = c.witnesses.front().x() > 0 ? 1 : -1;
                for (const auto& p : region.boundary) EXPECT_GT(side * p.x(), -1e-9) << "the witnessed half";
            }
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
    }
}

}  // namespace
