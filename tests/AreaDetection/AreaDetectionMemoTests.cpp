#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>

#include "AreaDetectionTestSupport.hpp"
#include "Design/Constraints/PointOnCircleConstraint.hpp"
#include "Design/Constraints/PointPointDistance.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/AreaDetection/AreaDetectionEngine.hpp"
#include "Sketch/AreaDetection/AreaDetectionMemo.hpp"

using namespace brenmoor;
using namespace testing_area;

namespace {

// The areas of a sketch as a user sees them: measures and bounding
// elements, in detection order. Ids are left out: every detection makes new ones.
struct AreaFacts {
    double area = 0;
    Point2 centroid{0, 0};
    std::size_t outlinePoints = 0;
    std::set<ObjectId> elements;
    std::size_t holes = 0;
    friend bool operator==(const AreaFacts&, const AreaFacts&) = default;
};

std::vector<AreaFacts> factsOf(const std::vector<DetectedArea>& areas) {
    std::vector<AreaFacts> facts;
    for (const auto& a : areas) {
        facts.push_back({a.area, a.centroid, a.boundary.size(), a.boundaryElementIDs, a.holes ? a.holes->size() : 0});
    }
    return facts;
}

// A rectangle of four lines over four shared corners on XY, with twins.
class AreaDetectionMemoTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<Plane3D> xy = design->referenceSystem().xy();
    AreaDetectionEngine engine;
    AreaDetectionMemo memo;
    std::vector<std::shared_ptr<Point2D>> corners = {
        Point2D::create(0, 0), Point2D::create(10, 0), Point2D::create(10, 6), Point2D::create(0, 6)};
    AreaDetectionEngine::Elements elements;

    void SetUp() override {
        for (std::size_t i = 0; i < 4; ++i) elements.push_back(Line2D::create(corners[i], corners[(i + 1) % 4]));
        twin();
    }
    void twin() {
        for (const auto& element : elements) element->convert2Dto3D(design, xy, xy->localFrame().sketch2world);
    }
    std::vector<DetectedArea> viaMemo() { return memo.detectAreas(engine, elements, design->constraints(), xy); }
    std::vector<DetectedArea> direct() const { return engine.detectAreas(elements, design->constraints(), xy); }
};

}  // namespace

// Each edit in turn, then the sketch as it was at the start: the memo answers
// what a detection of the sketch as it now stands answers.
TEST_F(AreaDetectionMemoTest, EveryEditOfTheSketchIsDetectedAnew) {
    struct Edit {
        std::string what;
        std::function<void()> apply;
        double area;  // of the one area, worked out by hand
    };
    std::shared_ptr<Line2D> replaced;
    const std::vector<Edit> edits = {
        {"as drawn", [] {}, 60},
        {"top raised by 2",
         [&] {
             corners[2]->p.y() = 8;
             corners[3]->p.y() = 8;
         },
         80},
        {"a corner moved by 1e-12", [&] { corners[1]->p.x() = 10 + 1e-12; }, 80 + 8e-12 / 2},
        {"back as drawn",
         [&] {
             corners[1]->p.x() = 10;
             corners[2]->p.y() = 6;
             corners[3]->p.y() = 6;
         },
         60},
        {"a side drawn again as a new line",
         [&] {
             replaced = Line2D::create(corners[0], corners[1]);
             elements[0] = replaced;
             twin();
         },
         60},
        {"a diagonal splitting it in two",
         [&] {
             elements.push_back(Line2D::create(corners[0], corners[2]));
             twin();
         },
         30},
    };
    for (const auto& edit : edits) {
        edit.apply();
        const auto areas = viaMemo();
        ASSERT_FALSE(areas.empty()) << edit.what;
        EXPECT_NEAR(areas.front().area, edit.area, 1e-9) << edit.what;
        EXPECT_EQ(factsOf(areas), factsOf(direct())) << edit.what;
        if (replaced) {
            EXPECT_TRUE(std::any_of(areas.begin(), areas.end(), [&](const DetectedArea& area) {
                return area.boundaryElementIDs.contains(replaced->objectId());
            })) << edit.what;
        }
    }
}

TEST_F(AreaDetectionMemoTest, AnInputDetectedBeforeGivesTheSameAreasUnderNewIds) {
    const auto first = viaMemo();
    const auto second = viaMemo();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(factsOf(second), factsOf(first));
    EXPECT_NE(second.front().id, first.front().id);
}

// A spline keeps its pieces until it is read again after its points move:
// detection reads the pieces, and so does the input.
TEST_F(AreaDetectionMemoTest, ASplineIsDetectedWithThePiecesItHolds) {
    const auto outline = spline({{0, 0}, {10, 0}, {10, 10}, {0, 10}}, true);
    elements = {outline};
    twin();
    const auto drawn = factsOf(viaMemo());
    ASSERT_EQ(drawn.size(), 1u);

    const auto& moved = outline->controlPoints()[2].position;
    moved->p = Point2(20, 20);  // the pieces are still the old ones
    EXPECT_EQ(factsOf(viaMemo()), factsOf(direct()));

    outline->updateAutoTangents();  // read again: new pieces
    const auto reread = viaMemo();
    EXPECT_EQ(factsOf(reread), factsOf(direct()));
    ASSERT_EQ(reread.size(), 1u);
    EXPECT_GT(reread.front().area, drawn.front().area);
}

// The constraints detection reads (points held on curves, tangencies) are
// part of an input, with the values they read; the others are not.
TEST_F(AreaDetectionMemoTest, OnlyTheConstraintsDetectionReadsTellInputsApart) {
    const auto round = circle({5, 3}, 2);
    elements.push_back(round);
    twin();
    const auto inputNow = [&] { return AreaDetectionMemo::inputOf(elements, design->constraints(), xy.get()); };
    const auto start = inputNow();

    const auto corner = corners[0]->point3D.lock();
    const auto far = corners[2]->point3D.lock();
    PointPointDistance::create(design, corner, far, design->variables().makeVarRef(11.66));
    EXPECT_EQ(inputNow(), start) << "a distance is not read";

    const auto held = PointOnCircleConstraint::create(design, round->circle3D, corner);
    held->update();
    const auto withHold = inputNow();
    EXPECT_FALSE(withHold == start) << "a point held on a circle is read";

    far->setX(far->x() + 1);
    EXPECT_EQ(inputNow(), withHold) << "the far corner is no value the hold reads";
    corner->setX(corner->x() + 1);
    EXPECT_FALSE(inputNow() == withHold) << "the held corner is";
}
