/*
 * Checks what the area detection engine's scan reads out of design constraints: split points per
 * element, pairs of connected elements and a diagnostic record per circle and line tangency. Each
 * test draws 2D elements, gives them 3D twins, ties the twins with constraints, brings those up to
 * date and only then scans. The fixture holds the scan's results, and its helpers look them up by
 * the 2D elements' ids. Tests that loop over cases start each one with a new design, so
 * constraints of an earlier case cannot reach a later scan.
 */
#include <gtest/gtest.h>

#include "AreaDetectionTestSupport.hpp"
#include "Design/Constraints/CircleTangentCircle.hpp"
#include "Design/Constraints/CircleTangentLine.hpp"
#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

// Sketch elements on XY with their twins in a design, and the scan's results.
class ConstraintScanTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<Plane3D> xy = design->referenceSystem().xy();
    AreaDetectionEngine engine;
    SplitPointMap splits;
    ElementPairSet pairs;
    TangentDiagnosticMap diagnostics;

    // Constraints are made between 3D twins, so an element must pass through here before its
    // circle3D or line3D is used.
    template <class E>
    std::shared_ptr<E> twinned(std::shared_ptr<E> element) {
        element->convert2Dto3D(design, xy, xy->localFrame().sketch2world);
        return element;
    }
    std::shared_ptr<Point3D> point3D(const std::shared_ptr<Point2D>& point) {
        twinned(point);
        return point->point3D.lock();
    }
    std::shared_ptr<Line3D> line3D(const Line2D& line) { return line.line3D.lock(); }

    // Lets the constraint take in the geometry as it stands, which must happen before the scan
    // reads it.
    template <class C>
    std::shared_ptr<C> updated(std::shared_ptr<C> constraint) {
        constraint->update();
        return constraint;
    }

    // Clears the results first, so a test that scans twice sees only the latest scan. Without the
    // plane the engine gets a null pointer, while the elements keep their twins.
    void scan(const AreaDetectionEngine::Elements& elements, bool withPlane = true) {
        splits.clear();
        pairs.clear();
        diagnostics.clear();
        engine.scanConstraints(
            design->constraints(), elements, withPlane ? xy.get() : nullptr, splits, pairs, diagnostics);
    }
    const std::vector<SplitPoint>& splitsOf(const Element2D& element) {
        // Static, so that the returned reference stays valid for an element without splits. A
        // reference to real splits lasts only until the next scan clears the map.
        static const std::vector<SplitPoint> none;
        const auto it = splits.find(element.objectId());
        return it == splits.end() ? none : it->second;
    }
    bool connected(const Element2D& a, const Element2D& b) const {
        return pairs.contains(ElementPairKey(a.objectId(), b.objectId()));
    }
};

}  // namespace

TEST_F(ConstraintScanTest, CircleLineTangencyIsAcceptedBelowTheMissThreshold) {
    struct Case {
        double lineY;
        bool accepted;
    };
    // The circle's top is at y = 10, so the gaps are 2.9 and 3.0: a miss of 3 is already too much.
    for (const Case c : {Case{12.9, true}, Case{13.0, false}}) {
        design = Design::create();
        xy = design->referenceSystem().xy();
        const auto round = twinned(circle({0, 0}, 10));
        const auto tangent = twinned(line({-20, c.lineY}, {20, c.lineY}));
        updated(CircleTangentLine::create(design, round->circle3D, line3D(*tangent)));
        scan({round, tangent});

        const ElementPairKey key(round->objectId(), tangent->objectId());
        // A rejected tangency must leave a record too, so this is checked before the cases part.
        ASSERT_TRUE(diagnostics.contains(key)) << c.lineY;
        const auto& record = diagnostics.at(key);
        EXPECT_EQ(record.curveElementID, round->objectId());
        EXPECT_EQ(record.lineElementID, tangent->objectId());
        EXPECT_EQ(record.acceptedTopology, c.accepted) << c.lineY;
        ASSERT_TRUE(record.tangentPoint);
        if (c.accepted) {
            ASSERT_EQ(splitsOf(*round).size(), 1u);
            ASSERT_EQ(splitsOf(*tangent).size(), 1u);
            EXPECT_TRUE(splitsOf(*round)[0].isTangent);
            EXPECT_TRUE(splitsOf(*tangent)[0].isTangent);
            // Compared exactly: the split reuses the recorded point instead of computing one of
            // its own.
            EXPECT_EQ(splitsOf(*round)[0].point, *record.tangentPoint);
            EXPECT_TRUE(connected(*round, *tangent));
        } else {
            // The candidate stays on record: the point on the circle nearest the line.
            expectNear(*record.tangentPoint, {0, 10});
            EXPECT_TRUE(splits.empty());
            EXPECT_FALSE(connected(*round, *tangent));
        }
    }
}

TEST_F(ConstraintScanTest, TangencyBeyondTheLineEndIsRejectedAndSoIsItsAnchorOnTheLine) {
    struct Case {
        double contactX;
        bool onSegment;
    };
    // The line runs from x = 0 to x = 1, so the contact's x is its line parameter.
    for (const Case c : {Case{1.000001, true}, Case{1.00001, false}}) {
        design = Design::create();
        xy = design->referenceSystem().xy();
        const auto round = twinned(circle({c.contactX, 0}, 10));
        const auto tangent = twinned(line({0, 10}, {1, 10}));
        // The anchor sits right at the contact, and both constraints hold it; only its place past
        // the line's end can lead to a rejection.
        const auto anchor = point3D(Point2D::create(c.contactX, 10));
        updated(CircleTangentLine::create(design, round->circle3D, line3D(*tangent), anchor));
        updated(PointLineCoincidentConstraint::create(design, line3D(*tangent), anchor));
        scan({round, tangent});

        const auto& record = diagnostics.at(ElementPairKey(round->objectId(), tangent->objectId()));
        EXPECT_EQ(record.acceptedTopology, c.onSegment) << c.contactX;
        if (c.onSegment) {
            ASSERT_FALSE(splitsOf(*tangent).empty());
            // The line may carry a split from each constraint. Each keeps the contact's own x: a
            // point pulled back to the end at x = 1 would be 1e-6 off and fail the 1e-9 check.
            for (const auto& split : splitsOf(*tangent)) expectNear(split.point, {c.contactX, 10}, 1e-9);
            EXPECT_EQ(splitsOf(*round).size(), 1u);
        } else {
            EXPECT_TRUE(splits.empty()) << "the point-on-line constraint adds nothing either";
        }
    }
}

TEST_F(ConstraintScanTest, ExternallyTangentCirclesMeetAtTheirCommonPoint) {
    struct Case {
        double distance;
        bool split;
    };
    // With radii 10 and 4, a distance of 14 = 10 + 4 touches from outside and 6 = 10 - 4 from
    // inside. Both touch at (10, 0), yet only the outer contact gives splits.
    for (const Case c : {Case{14, true}, Case{6, false}}) {
        design = Design::create();
        xy = design->referenceSystem().xy();
        const auto big = twinned(circle({0, 0}, 10));
        const auto small = twinned(circle({c.distance, 0}, 4));
        // The last argument is true for the inner case only, at distance 6.
        updated(CircleTangentCircle::create(design, big->circle3D, small->circle3D, c.distance < 14));
        scan({big, small});
        if (!c.split) {
            EXPECT_TRUE(splits.empty()) << c.distance;
            continue;
        }
        ASSERT_EQ(splitsOf(*big).size(), 1u);
        ASSERT_EQ(splitsOf(*small).size(), 1u);
        expectNear(splitsOf(*big)[0].point, {10, 0}, 1e-9);
        expectNear(splitsOf(*small)[0].point, {10, 0}, 1e-9);
        EXPECT_TRUE(splitsOf(*big)[0].isTangent);
        EXPECT_TRUE(connected(*big, *small));
    }
}

TEST_F(ConstraintScanTest, HeldPointSplitsTheLineAndEveryLineOrArcEndingThere) {
    struct Case {
        double offset;
        bool converged;
    };
    // The error is the squared distance from the line, so an offset of 0.01 gives 1e-4, which is
    // too large to count as held.
    for (const Case c : {Case{0, true}, Case{0.01, false}}) {
        design = Design::create();
        xy = design->referenceSystem().xy();
        const auto base = twinned(line({0, 0}, {10, 0}));
        // The line and the arc below share this very point object. It gets its 3D twin when they
        // are converted, so the constraint must be created after them.
        const auto held = Point2D::create(5, c.offset);
        const auto post = twinned(Line2D::create(held, Point2D::create(5, 5)));
        const auto bend =
            twinned(Arc2D::create(Point2D::create(5, 3), Point2D::create(5, 6), held, false));  // ends at held
        updated(PointLineCoincidentConstraint::create(design, line3D(*base), held->point3D.lock()));
        scan({base, post, bend});
        if (!c.converged) {
            EXPECT_TRUE(splits.empty()) << "error 1e-4 is not converged";
            continue;
        }
        for (const Element2D* element : std::initializer_list<const Element2D*>{base.get(), post.get(), bend.get()}) {
            ASSERT_EQ(splitsOf(*element).size(), 1u) << element->typeName();
            expectNear(splitsOf(*element)[0].point, {5, 0});
            EXPECT_FALSE(splitsOf(*element)[0].isTangent);
        }
        // Parameters depend on the element: on a line they run from 0 at the start to 1 at the
        // end, so x = 5 of 10 gives 0.5 and the start of post gives 0. On the arc it is an angle:
        // (5, 0) lies straight below the centre (5, 3), at 3 * pi / 2.
        EXPECT_NEAR(splitsOf(*base)[0].parameter, 0.5, 1e-12);
        EXPECT_NEAR(splitsOf(*post)[0].parameter, 0, 1e-12);
        EXPECT_NEAR(splitsOf(*bend)[0].parameter, 3 * pi / 2, 1e-12);
        EXPECT_TRUE(connected(*base, *post));
        EXPECT_TRUE(connected(*base, *bend));
    }
}

TEST_F(ConstraintScanTest, PointOnCircleAndLineSplitsAtTheAcceptedTangency) {
    const auto round = twinned(circle({0, 0}, 10));
    const auto tangent = twinned(line({-20, 10.5}, {20, 10.5}));
    // P lies on the circle, a little off the contact, and is held on both.
    const auto p = point3D(Point2D::create(0.5, std::sqrt(99.75)));
    updated(CircleTangentLine::create(design, round->circle3D, line3D(*tangent)));
    updated(PointOnCircleConstraint::create(design, round->circle3D, p));
    updated(PointLineCoincidentConstraint::create(design, line3D(*tangent), p));
    scan({round, tangent});
    const auto& record = diagnostics.at(ElementPairKey(round->objectId(), tangent->objectId()));
    ASSERT_TRUE(record.acceptedTopology);
    // The tangency's own split and the held point's, both at the contact.
    ASSERT_EQ(splitsOf(*round).size(), 2u);
    // Exact equality shows that the held point's split is moved to the contact instead of staying
    // at P, whose x is 0.5 off.
    for (const auto& split : splitsOf(*round)) EXPECT_EQ(split.point, *record.tangentPoint);
}

TEST_F(ConstraintScanTest, WithoutAPlaneOnlyTangentCirclesCount) {
    const auto big = twinned(circle({0, 0}, 10));
    const auto small = twinned(circle({14, 0}, 4));
    const auto tangent = twinned(line({-20, 10}, {20, 10}));
    // This line also touches the big circle, at (0, -10), but no constraint says so; the scan must
    // not find that contact by itself.
    const auto base = twinned(line({0, -10}, {10, -10}));
    updated(CircleTangentCircle::create(design, big->circle3D, small->circle3D));
    updated(CircleTangentLine::create(design, big->circle3D, line3D(*tangent)));
    const auto held = point3D(Point2D::create(5, -10));
    updated(PointLineCoincidentConstraint::create(design, line3D(*base), held));
    scan({big, small, tangent, base}, false);
    // One split only, from the small circle; the tangent line would have added a second had it
    // been read.
    EXPECT_EQ(splitsOf(*big).size(), 1u);
    EXPECT_EQ(splitsOf(*small).size(), 1u);
    EXPECT_TRUE(splitsOf(*tangent).empty());
    EXPECT_TRUE(splitsOf(*base).empty());
    EXPECT_TRUE(diagnostics.empty());

    // The same constraints scanned with the plane now split both lines, so the missing plane alone
    // kept them out before.
    scan({big, small, tangent, base}, true);
    EXPECT_EQ(splitsOf(*tangent).size(), 1u);
    EXPECT_EQ(splitsOf(*base).size(), 1u);
}
