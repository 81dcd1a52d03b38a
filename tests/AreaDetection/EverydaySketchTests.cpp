// Sketches as people draw them: circles touching lines and each other, shapes
// that share a piece of an edge, and outlines far from the origin. Each is
// detected as drawn and again with the constraints that would hold it so.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "AreaDetectionTestSupport.hpp"
#include "Design/Constraints/CircleTangentCircle.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

// The elements of one sketch, and the constraints that hold it as drawn.
class SketchBuilder {
public:
    // The flag only decides whether tangent() and startsOn() create constraints. The geometry is
    // the same either way, so one draw function serves both runs.
    explicit SketchBuilder(bool constrained) : constrained_(constrained) {}

    // A closed polygon of lines on its own corner points; returns its sides.
    std::vector<std::shared_ptr<Line2D>> polygon(const std::vector<Point2>& corners) {
        // Neighbouring sides share one point object per corner, and the modulo joins the last side
        // back to the first corner. Side i therefore starts at corners[i], which startsOn() and
        // the callers' indices rely on.
        std::vector<std::shared_ptr<Point2D>> points;
        for (const auto& c : corners) points.push_back(Point2D::create(c));
        std::vector<std::shared_ptr<Line2D>> sides;
        for (std::size_t i = 0; i < points.size(); ++i) {
            sides.push_back(added(Line2D::create(points[i], points[(i + 1) % points.size()])));
        }
        return sides;
    }
    // With x0 < x1 and y0 < y1 the sides come back as 0 bottom, 1 right, 2 top, 3 left, each
    // running counter-clockwise. The sketches below pick sides by these indices.
    std::vector<std::shared_ptr<Line2D>> rectangle(double x0, double y0, double x1, double y1) {
        return polygon({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    }
    std::shared_ptr<Circle2D> circle(Point2 center, double radius) {
        return added(Circle2D::create(Point2D::create(center), radius));
    }
    // Angles are in radians. The helper must be called with its namespace, because this member's
    // own name hides it inside the class.
    std::shared_ptr<Arc2D> arc(Point2 center, double radius, double from, double to, bool clockwise) {
        return added(testing_area::arc(center, radius, from, to, clockwise));
    }
    std::shared_ptr<Line2D> line(Point2 a, Point2 b) { return added(testing_area::line(a, b)); }

    // Does nothing in the unconstrained run. The constraint is built on the 3D counterparts, so
    // both shapes must be ones this builder returned.
    void tangent(const std::shared_ptr<Circle2D>& round, const std::shared_ptr<Line2D>& side) {
        if (constrained_) CircleTangentLine::create(design_, round->circle3D, side->line3D.lock())->update();
    }
    void tangent(const std::shared_ptr<Arc2D>& bend, const std::shared_ptr<Line2D>& side) {
        if (constrained_) CircleTangentLine::create(design_, bend->arc3D, side->line3D.lock())->update();
    }
    void tangent(const std::shared_ptr<Circle2D>& a, const std::shared_ptr<Circle2D>& b) {
        if (constrained_) CircleTangentCircle::create(design_, a->circle3D, b->circle3D)->update();
    }
    // The corner where `side` starts lies on `host`.
    void startsOn(const std::shared_ptr<Line2D>& side, const std::shared_ptr<Line2D>& host) {
        // Pins the first point of `side`, so a corner is named by the side that leaves it: for the
        // second corner of a polygon, pass side 1.
        if (constrained_) {
            PointLineCoincidentConstraint::create(design_, host->line3D.lock(), side->point1->point3D.lock())->update();
        }
    }

    // Each call uses a new engine and hands over the elements in the order they were drawn,
    // together with whatever constraints the design holds.
    std::vector<DetectedArea> detect() const {
        return AreaDetectionEngine().detectAreas(elements_, design_->constraints(), xy_);
    }

private:
    // Every shape passes through here: it is converted into the design on the xy plane first and
    // then listed for detection. Skipping this step would leave a shape out of detect().
    template <class E>
    std::shared_ptr<E> added(std::shared_ptr<E> element) {
        element->convert2Dto3D(design_, xy_, xy_->localFrame().sketch2world);
        elements_.push_back(element);
        return element;
    }

    bool constrained_;
    std::shared_ptr<Design> design_ = Design::create();
    // Must stay below design_, since members are initialised in the order they are declared and
    // this initialiser already uses the design.
    std::shared_ptr<Plane3D> xy_ = design_->referenceSystem().xy();
    AreaDetectionEngine::Elements elements_;
};

// The area the exact curve pieces enclose: the chords' shoelace sum plus the
// circular segment each arc adds beyond its chord, taken about the first
// point so that outlines far from the origin keep their digits.
double exactArea(const std::vector<BoundarySegment>& outline) {
    double area = 0;
    for (const auto& piece : outline) {
        // At an offset of 1e8 the raw products would be near 1e16, where neighbouring doubles are
        // 2 apart. Differences from the first point stay within the size of the sketch.
        const Point2 a = piece.fromPoint - outline.front().fromPoint, b = piece.toPoint - outline.front().fromPoint;
        area += (a.x() * b.y() - b.x() * a.y()) / 2;
        if (const auto* bend = std::get_if<BoundaryCircleArc>(&piece.kind)) {
            // The remainder lies between -pi and pi, and the direction flag then settles the sign.
            // Counter-clockwise from 0 to 3 pi / 2 gives -pi / 2 first and 3 pi / 2 after the
            // correction. Equal angles give 0, so a piece is taken as less than a full turn.
            double sweep = std::remainder(bend->endAngle - bend->startAngle, 2 * pi);
            if (bend->clockwise && sweep > 0) sweep -= 2 * pi;
            if (!bend->clockwise && sweep < 0) sweep += 2 * pi;
            // The term is signed like the sweep, so clockwise arcs subtract. A counter-clockwise
            // half circle of radius 2 adds 4 * (pi - 0) / 2 = 2 pi, half the disc.
            area += bend->radius * bend->radius * (sweep - std::sin(sweep)) / 2;
        }
    }
    return std::fabs(area);
}

// The area is that of the outer outline alone, with holes counted but not subtracted: a 20 × 10
// plate with two holes is 200 and 2.
struct ExpectedArea {
    double area;
    std::size_t holes;
};

// `draw` runs once per mode on a fresh builder. The order of `areas` is free, because the test
// sorts both lists before comparing.
struct EverydaySketch {
    std::string name;
    std::function<void(SketchBuilder&)> draw;
    std::vector<ExpectedArea> areas;
};

// A 20 × 10 plate with a square hole and a round one, drawn at an offset
// from the origin.
EverydaySketch holesAt(double offset) {
    // The shapes keep clear of each other, so both inner ones are holes of the plate and also
    // areas of their own: 4 × 4 = 16 and 4 pi.
    return {"holes at " + std::to_string(offset),
            [offset](SketchBuilder& s) {
                s.rectangle(offset, offset, offset + 20, offset + 10);
                s.rectangle(offset + 3, offset + 3, offset + 7, offset + 7);
                s.circle({offset + 15, offset + 5}, 2);
            },
            {{200, 2}, {16, 0}, {4 * pi, 0}}};
}

std::vector<EverydaySketch> everydaySketches() {
    const double disc = 4 * pi;  // radius 2
    const double inscribed = 25 * pi;
    const double r30 = pi / 6;
    // The 10 × 10 square about (5, 5) turned by 30°, corners counter-clockwise.
    std::vector<Point2> turned;
    // Turning makes the corners and touching points uneven numbers: the bottom side is touched at
    // about (7.5, 0.67), so contact holds only to within rounding.
    for (const Point2& corner : std::vector<Point2>{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}) {
        turned.push_back(Point2(5, 5) + Point2(std::cos(r30) * corner.x() - std::sin(r30) * corner.y(),
                                               std::sin(r30) * corner.x() + std::cos(r30) * corner.y()));
    }
    std::vector<EverydaySketch> sketches;
    // A circle of radius 2 touching one side of the square from inside.
    const struct {
        std::string side;
        Point2 center;
        int sideIndex;
    } insides[] = {{"bottom", {5, 2}, 0}, {"right", {8, 5}, 1}, {"top", {5, 8}, 2}, {"left", {2, 5}, 3}};
    for (const auto& inside : insides) {
        // The circle meets the square at one point, so it becomes part of the surrounding outline
        // instead of a hole: 100 - 4 pi with no holes, where a free circle would leave 100 and one
        // hole.
        sketches.push_back({"circle tangent inside at the " + inside.side,
                            [inside](SketchBuilder& s) {
                                const auto sides = s.rectangle(0, 0, 10, 10);
                                s.tangent(s.circle(inside.center, 2), sides[inside.sideIndex]);
                            },
                            {{100 - disc, 0}, {disc, 0}}});
    }
    sketches.push_back({"circle tangent outside on the top",
                        [](SketchBuilder& s) {
                            const auto sides = s.rectangle(0, 0, 10, 10);
                            // The centre is 2 above the top side, so contact is at (5, 10) and the
                            // square keeps its full 100.
                            s.tangent(s.circle({5, 12}, 2), sides[2]);
                        },
                        {{100, 0}, {disc, 0}}});
    sketches.push_back({"arc and chord tangent inside at the bottom",
                        [](SketchBuilder& s) {
                            const auto sides = s.rectangle(0, 0, 10, 10);
                            // The arc is the lower half circle from (3, 2) to (7, 2), touching the
                            // bottom at (5, 0). The line drawn next closes it, so half a disc
                            // leaves the square.
                            s.tangent(s.arc({5, 2}, 2, pi, 0, false), sides[0]);
                            s.line({3, 2}, {7, 2});
                        },
                        {{100 - disc / 2, 0}, {disc / 2, 0}}});
    sketches.push_back({"two circles touching inside the square",
                        [](SketchBuilder& s) {
                            s.rectangle(0, 0, 10, 10);
                            // They meet at (5, 5) and stay 1 away from the bottom and top.
                            // Touching each other must not fuse them: the square has two holes.
                            s.tangent(s.circle({5, 3}, 2), s.circle({5, 7}, 2));
                        },
                        {{100, 2}, {disc, 0}, {disc, 0}}});
    sketches.push_back({"circle inscribed in the square",
                        [](SketchBuilder& s) {
                            const auto sides = s.rectangle(0, 0, 10, 10);
                            const auto round = s.circle({5, 5}, 5);
                            // Contact at the middle of all four sides cuts the rest of the square
                            // into four equal corners of about 5.37 each.
                            for (const auto& side : sides) s.tangent(round, side);
                        },
                        {{inscribed, 0},
                         {(100 - inscribed) / 4, 0},
                         {(100 - inscribed) / 4, 0},
                         {(100 - inscribed) / 4, 0},
                         {(100 - inscribed) / 4, 0}}});
    sketches.push_back({"circle inscribed in the square turned by 30 degrees",
                        [turned](SketchBuilder& s) {
                            const auto sides = s.polygon(turned);
                            const auto round = s.circle({5, 5}, 5);
                            for (const auto& side : sides) s.tangent(round, side);
                        },
                        {{inscribed, 0},
                         {(100 - inscribed) / 4, 0},
                         {(100 - inscribed) / 4, 0},
                         {(100 - inscribed) / 4, 0},
                         {(100 - inscribed) / 4, 0}}});
    // Shapes drawn on their own lines over a piece of the square's edge.
    sketches.push_back({"tab on the right side",
                        [](SketchBuilder& s) {
                            const auto square = s.rectangle(0, 0, 10, 10);
                            // The tab's first side runs down x = 10 from y = 8 to y = 2, on top of
                            // part of the square's right side. Both its ends are pinned, and the
                            // doubled stretch must not yield an area of its own.
                            const auto tab = s.polygon({{10, 8}, {10, 2}, {16, 2}, {16, 8}});
                            s.startsOn(tab[0], square[1]);
                            s.startsOn(tab[1], square[1]);
                        },
                        {{100, 0}, {36, 0}}});
    sketches.push_back({"tab on the top side",
                        [](SketchBuilder& s) {
                            const auto square = s.rectangle(0, 0, 10, 10);
                            const auto tab = s.polygon({{2, 10}, {8, 10}, {8, 16}, {2, 16}});
                            s.startsOn(tab[0], square[2]);
                            s.startsOn(tab[1], square[2]);
                        },
                        {{100, 0}, {36, 0}}});
    sketches.push_back({"square in the lower left corner",
                        [](SketchBuilder& s) {
                            const auto square = s.rectangle(0, 0, 10, 10);
                            const auto corner = s.rectangle(0, 0, 4, 4);
                            // Two sides of the small square overlap the large one's. The pinned
                            // corners are (4, 0) on the bottom and (0, 4) on the left; what
                            // remains is 100 - 16 = 84, without a hole.
                            s.startsOn(corner[1], square[0]);
                            s.startsOn(corner[3], square[3]);
                        },
                        {{84, 0}, {16, 0}}});
    sketches.push_back({"square in the upper right corner",
                        [](SketchBuilder& s) {
                            const auto square = s.rectangle(0, 0, 10, 10);
                            const auto corner = s.rectangle(6, 6, 10, 10);
                            s.startsOn(corner[1], square[1]);
                            s.startsOn(corner[3], square[2]);
                        },
                        {{84, 0}, {16, 0}}});
    sketches.push_back({"rectangles offset by half an edge along y",
                        [](SketchBuilder& s) {
                            const auto first = s.rectangle(0, 0, 10, 10);
                            const auto second = s.rectangle(10, 5, 20, 15);
                            // The overlap is x = 10 from y = 5 to 10, and neither edge contains
                            // the other. Each rectangle therefore has one corner on the other's
                            // side: (10, 5) and (10, 10).
                            s.startsOn(second[0], first[1]);
                            s.startsOn(first[2], second[3]);
                        },
                        {{100, 0}, {100, 0}}});
    sketches.push_back({"rectangles offset by half an edge along x",
                        [](SketchBuilder& s) {
                            const auto first = s.rectangle(0, 0, 10, 10);
                            const auto second = s.rectangle(5, 10, 15, 20);
                            s.startsOn(second[0], first[2]);
                            s.startsOn(first[2], second[0]);
                        },
                        {{100, 0}, {100, 0}}});
    // The same areas are expected at every offset. At 1e8 neighbouring doubles are about 1.5e-8
    // apart, far below the tolerance used in the test.
    for (const double offset : {0.0, 1e6, 3e6, 1e8}) sketches.push_back(holesAt(offset));
    return sketches;
}

}  // namespace

TEST(EverydaySketches, AreasAndHolesAreThoseDrawnWithOrWithoutConstraints) {
    for (const auto& sketch : everydaySketches()) {
        for (const bool constrained : {false, true}) {
            SCOPED_TRACE(sketch.name + (constrained ? ", constrained" : ", as drawn"));
            SketchBuilder builder(constrained);
            sketch.draw(builder);
            const auto areas = builder.detect();
            std::vector<ExpectedArea> found;
            for (const auto& area : areas) {
                // Stops the whole test, since the next line dereferences the boundary.
                ASSERT_TRUE(area.curvedBoundary);
                found.push_back({exactArea(*area.curvedBoundary), area.holes ? area.holes->size() : 0});
            }
            auto expected = sketch.areas;
            const auto larger = [](const ExpectedArea& a, const ExpectedArea& b) {
                // Areas are compared exactly, so equal shapes may sort by rounding alone. That
                // does no harm while expected entries of equal area also have equal hole counts,
                // as they do in these sketches.
                return a.area != b.area ? a.area > b.area : a.holes > b.holes;
            };
            std::sort(expected.begin(), expected.end(), larger);
            std::sort(found.begin(), found.end(), larger);
            EXPECT_EQ(found.size(), expected.size());
            // A wrong count skips only this run, which keeps the indexing below in range and lets
            // the other sketches still report.
            if (found.size() != expected.size()) continue;
            for (std::size_t i = 0; i < found.size(); ++i) {
                EXPECT_NEAR(found[i].area, expected[i].area, 1e-6 * expected[i].area) << i;
                EXPECT_EQ(found[i].holes, expected[i].holes) << i;
            }
        }
    }
}

TEST(EverydaySketches, EqualAreaEnclosersGiveTheHoleToTheFirstListed) {
    // Two 6 × 4 rectangles crossed at right angles (drawn twice over, as with
    // duplicated shapes) both enclose the small square: the smallest
    // encloser takes it, and of two equal ones the first in the list.
    std::vector<DetectedArea> areas;
    for (const auto& corners : std::vector<std::vector<Point2>>{{{0, 0}, {10, 0}, {10, 10}, {0, 10}},
                                                                {{2, 3}, {8, 3}, {8, 7}, {2, 7}},
                                                                {{3, 2}, {7, 2}, {7, 8}, {3, 8}},
                                                                {{4, 4}, {6, 4}, {6, 6}, {4, 6}}}) {
        // The list order matters: 0 is the large square, 1 and 2 the crossed rectangles of area
        // 24, and 3 the small square.
        areas.push_back(*AreaDetectionEngine::buildDetectedArea(polygon(corners)));
    }
    AreaDetectionEngine::assignHoles(areas);
    ASSERT_TRUE(areas[1].holes);
    ASSERT_EQ(areas[1].holes->size(), 1u);
    EXPECT_EQ(areas[1].holes->front(), areas[3].boundary);
    EXPECT_FALSE(areas[2].holes);
    // The rectangles, which cross each other, are holes of the square only.
    ASSERT_TRUE(areas[0].holes);
    // The small square is not counted here, because it belongs to its smallest encloser. Neither
    // rectangle holds the other, as each sticks out by 1 at both ends.
    EXPECT_EQ(areas[0].holes->size(), 2u);
}
