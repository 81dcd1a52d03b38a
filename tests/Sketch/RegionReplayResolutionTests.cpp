#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <string>

#include "Commands/CADCommandError.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Line3D.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/AreaDetection/AreaBoundaryResolutionService.hpp"
#include "Sketch/AreaDetection/RegionIntent.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Services/RegionReplayResolutionService.hpp"
#include "Sketch/SketchCounterparts3D.hpp"

using namespace brenmoor;

namespace {

using Loop = RegionIntent::Loop;

// A sketch model over a new design whose elements are bound to script names
// as a command context binds them.
class RegionReplayTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = makeSketchModel(design);
    RegionReplayResolutionService service{std::make_shared<AreaBoundaryResolutionService>()};
    RegionReplayResolutionService::ContextVariables variables;

    std::shared_ptr<Line2D> addLine(const std::string& name, Point2 a, Point2 b, int plane = 0) {
        auto line = Line2D::create(Point2D::create(a), Point2D::create(b));
        model->sketchStore().addLineToStorage(line, plane);
        variables[name] = std::static_pointer_cast<Element2D>(line);
        return line;
    }
    std::shared_ptr<Circle2D> addCircle(const std::string& name, Point2 center, double radius) {
        auto circle = Circle2D::create(Point2D::create(center), radius);
        model->sketchStore().addCircleToStorage(circle);
        variables[name] = std::static_pointer_cast<Element2D>(circle);
        return circle;
    }
    // The 10 × 6 rectangle l1 (bottom) to l4 (left), cut by l5 at x = 5.
    void addCutRectangle() {
        addLine("l1", {0, 0}, {10, 0});
        addLine("l2", {10, 0}, {10, 6});
        addLine("l3", {10, 6}, {0, 6});
        addLine("l4", {0, 6}, {0, 0});
        addLine("l5", {5, 0}, {5, 6});
    }
    // c1 about (0, 0) and c2 about (6, 0), both of radius 5.
    void addOverlappingCircles() {
        addCircle("c1", {0, 0}, 5);
        addCircle("c2", {6, 0}, 5);
    }

    DetectedArea resolve(const RegionIntent& intent, int plane = 0) {
        return service.resolveArea(plane, intent, "Extrude", *design, *model, variables);
    }
    // The error's whole description, or "" when the resolution succeeds.
    std::string failure(const RegionIntent& intent, int plane = 0) {
        try {
            resolve(intent, plane);
        } catch (const CADCommandError& error) {
            EXPECT_EQ(error.kind(), CADCommandError::Kind::invalidReference);
            return error.what();
        }
        return "";
    }
};

Loop loop(std::initializer_list<const char*> names) {
    Loop entries;
    for (std::string name : names) {
        const bool reversed = name.front() == '-';
        entries.push_back({reversed ? name.substr(1) : name, reversed});
    }
    return entries;
}

RegionIntent intent(Loop outer, std::optional<std::vector<Loop>> holes = std::nullopt,
                    std::vector<Eigen::Vector2d> witnesses = {}) {
    return RegionIntent(std::move(outer), std::move(holes), std::move(witnesses));
}

TEST_F(RegionReplayTest, ACutRectangleNamedByItsSidesResolvesToTheMergeOfBothFaces) {
    addCutRectangle();
    const auto area = resolve(intent(loop({"l1", "l2", "l3", "l4"})));
    EXPECT_NEAR(area.area, 60, 1e-9);
    EXPECT_NEAR(area.centroid.x(), 5, 1e-9);
    // Started elsewhere and walked the other way, it is the same region.
    EXPECT_NEAR(resolve(intent(loop({"-l3", "-l2", "-l1", "-l4"}))).area, 60, 1e-9);
    // One face is named with the cutting line.
    EXPECT_NEAR(resolve(intent(loop({"l1", "l5", "l3", "l4"}))).area, 30, 1e-9);
}

TEST_F(RegionReplayTest, FailuresNameTheirCause) {
    addCutRectangle();
    EXPECT_EQ(failure(intent({})), "Invalid reference: Extrude requires region(loop=[...]) parameter");
    EXPECT_EQ(failure(intent({}), 9), "Invalid reference: No sketch storage at plane index 9");
    EXPECT_EQ(failure(intent(loop({"l1", "l2"}), std::vector<Loop>{loop({"l3"})}), -1),
              "Invalid reference: No sketch storage at plane index -1");
    // Every missing name once, sorted, hole names included.
    EXPECT_EQ(failure(intent(loop({"b", "a", "b"}), std::vector<Loop>{loop({"c"})})),
              "Invalid reference: Unknown region loop elements: a, b, c");
    variables["n"] = 3.5;
    variables["p"] = std::static_pointer_cast<Element2D>(Point2D::create(1, 1));
    EXPECT_EQ(failure(intent(loop({"l1", "n", "p"}))),
              "Invalid reference: Unknown region loop elements: n; p is a point, not a curve");
    variables["q"] = std::static_pointer_cast<Element2D>(Point2D::create(2, 2));
    EXPECT_EQ(failure(intent(loop({"q", "p"}))), "Invalid reference: Region loop elements p, q are points, not curves");
}

TEST_F(RegionReplayTest, ALongListOfEntriesIsShortenedInMessages) {
    // Twelve names are written whole; from thirteen on, the first ten and
    // how many more.
    auto names = [](int count) {
        Loop entries;
        for (int k = 0; k < count; ++k) entries.push_back({"n" + std::to_string(100 + k), false});
        return entries;
    };
    EXPECT_EQ(failure(intent(names(12))),
              "Invalid reference: Unknown region loop elements: n100, n101, n102, n103, n104, n105, n106, n107, n108, "
              "n109, n110, n111");
    EXPECT_EQ(failure(intent(names(13))),
              "Invalid reference: Unknown region loop elements: n100, n101, n102, n103, n104, n105, n106, n107, n108, "
              "n109, … and 3 more");
    // An open polyline of a thousand lines named as a loop: its ends do not meet.
    Loop polyline;
    for (int k = 0; k < 1000; ++k) {
        const std::string name = "side" + std::to_string(k);
        addLine(name, {k, k % 2}, {k + 1, (k + 1) % 2});
        polyline.push_back({name, false});
    }
    EXPECT_EQ(
        failure(intent(polyline)),
        "Invalid reference: No region traces loop (side0, side1, side2, side3, side4, side5, side6, side7, side8, "
        "side9, … and 990 more) in sketch 'XY' (0 faces detected; loop elements side999 and side0 do not "
        "intersect)");
}

TEST_F(RegionReplayTest, WhenNothingTracesTheLoopTheMessageCarriesTheTracersReason) {
    addCutRectangle();
    addLine("far", {20, 20}, {30, 20});
    EXPECT_EQ(failure(intent(loop({"l1", "far"}))),
              "Invalid reference: No region traces loop (l1, far) in sketch 'XY' (2 faces detected; loop elements "
              "l1 and far do not intersect)");
    // A line through two corners, past both: the bottom side would be
    // entered and left at the origin, and the line's ends meet no neighbour.
    addLine("x", {-1, -0.6}, {11, 6.6});
    EXPECT_EQ(failure(intent(loop({"x", "l3", "l4", "l1"}))),
              "Invalid reference: No region traces loop (x, l3, l4, l1) in sketch 'XY' (4 faces detected; "
              "no junction combination closes the loop: the ends of x meet neither l1 nor l3)");
}

TEST_F(RegionReplayTest, ASideWrittenTheWrongWayIsWalkedTheWayTheLoopRuns) {
    addLine("a", {0, 0}, {4, 0});
    addLine("b", {4, 0}, {0, 4});
    addLine("c", {0, 4}, {0, 0});
    // No word matches b reversed; the tracer walks it from a to c.
    EXPECT_NEAR(resolve(intent(loop({"a", "-b", "c"}))).area, 8, 1e-9);
    EXPECT_NEAR(resolve(intent(loop({"a", "-b", "c"}), std::nullopt, {{1, 1}})).area, 8, 1e-9);
    // Listed the other way round with every flag as drawn, too.
    EXPECT_NEAR(resolve(intent(loop({"c", "b", "a"}))).area, 8, 1e-9);
}

TEST_F(RegionReplayTest, AFilletArcListedInDrawingOrderClosesItsLoop) {
    // An L of foot 10 x 2 and upright 2 x 10; the inner corner at (2, 2)
    // rounded by a clockwise quarter arc of radius 1 about (3, 3), listed
    // as the loop meets it, not reversed.
    addLine("bottom", {0, 0}, {10, 0});
    addLine("end_x", {10, 0}, {10, 2});
    addLine("top_x", {10, 2}, {3, 2});
    addLine("inner_y", {2, 3}, {2, 10});
    addLine("end_y", {2, 10}, {0, 10});
    addLine("back", {0, 10}, {0, 0});
    auto inside = Arc2D::create(Point2D::create(3, 3), Point2D::create(3, 2), Point2D::create(2, 3), true);
    model->sketchStore().addArcToStorage(inside);
    variables["inside"] = std::static_pointer_cast<Element2D>(inside);
    const double filled = 1 - std::numbers::pi / 4;
    for (const char* arc : {"inside", "-inside"}) {
        EXPECT_NEAR(resolve(intent(loop({"bottom", "end_x", "top_x", arc, "inner_y", "end_y", "back"}))).area,
                    36 + filled, 1e-2)
            << arc;
    }
}

TEST_F(RegionReplayTest, AnElementMissingFromTheGivenListLeavesTheTracerUntried) {
    addCutRectangle();
    for (const auto& line : model->lines()) model->counterparts3D().ensure3DExists(line);
    auto faces = service.detectPlaneFaces(0, *design, *model);
    auto elements = faces.elements;
    elements.erase(elements.begin());  // l1
    try {
        service.resolveArea(0, intent(loop({"l1", "l2", "l3", "l4"})), "Revolve", *design, *model, variables,
                            faces.detectedAreas, elements);
        FAIL() << "resolved without l1";
    } catch (const CADCommandError& error) {
        // l1 still resolves to its current object, which the list lacks.
        EXPECT_STREQ(error.what(),
                     "Invalid reference: No region traces loop (l1, l2, l3, l4) in sketch 'XY' (2 faces detected; no "
                     "closed trace attempted)");
    }
}

TEST_F(RegionReplayTest, APlaneStoredBeyondTheDesignsPlanesIsNamedByItsIndex) {
    model->sketchStore().replaceStoredLists(model->sketchStore().allSketchStorage().size(), {});
    addLine("a", {0, 0}, {4, 0}, 3);
    addLine("b", {4, 0}, {0, 3}, 3);
    addLine("c", {0, 3}, {0, 0}, 3);
    addLine("d", {10, 0}, {11, 0}, 3);
    EXPECT_NEAR(resolve(intent(loop({"a", "b", "c"})), 3).area, 6, 1e-9);
    EXPECT_EQ(failure(intent(loop({"a", "d"})), 3),
              "Invalid reference: No region traces loop (a, d) in sketch '#3' (1 faces detected; loop elements a and d "
              "do not intersect)");
}

TEST_F(RegionReplayTest, ALoopDrawnAroundAClosedLoopBoundsTheSlabOrTheRing) {
    addLine("l1", {0, 0}, {10, 0});
    addLine("l2", {10, 0}, {10, 6});
    addLine("l3", {10, 6}, {0, 6});
    addLine("l4", {0, 6}, {0, 0});
    addCircle("c", {5, 3}, 2);
    // The witness may stand in the ring or in the disc: the material is the slab.
    for (const Eigen::Vector2d& witness : {Eigen::Vector2d(1, 1), Eigen::Vector2d(5, 3)}) {
        const auto slab = resolve(intent(loop({"l1", "l2", "l3", "l4"}), std::nullopt, {witness}));
        EXPECT_NEAR(slab.area, 60, 1e-9);
        EXPECT_FALSE(slab.holes);
        EXPECT_NEAR(slab.centroid.x(), 5, 1e-9);
    }
    const auto ring = resolve(intent(loop({"l1", "l2", "l3", "l4"}), std::vector<Loop>{loop({"c"})}));
    ASSERT_TRUE(ring.holes && ring.holeElementIDs);
    EXPECT_EQ(ring.holeElementIDs->size(), 1u);
    EXPECT_EQ(ring.holeElementIDs->front(),
              (std::set<ObjectId>{std::get<std::shared_ptr<Element2D>>(variables["c"])->objectId()}));
}

TEST_F(RegionReplayTest, TwoOverlappingCirclesNeedAWitnessToTellTheUnionFromTheLens) {
    addOverlappingCircles();
    EXPECT_EQ(failure(intent(loop({"c1", "c2"}))),
              "Invalid reference: Extrude region loop (c1, c2) is ambiguous: 2 regions trace it \xE2\x80\x94 add "
              "inside=(x, y) to disambiguate");
    const auto unionArea = resolve(intent(loop({"c1", "c2"}), std::nullopt, {{-3, 0}}));
    const auto lens = resolve(intent(loop({"c1", "c2"}), std::nullopt, {{3, 0}}));
    // Two circular segments; detection measures its flattened outline.
    const double lensArea = 2 * 25 * std::acos(0.6) - 6 * 4;
    EXPECT_NEAR(lens.area, lensArea, 0.03 * lensArea);
    EXPECT_NEAR(unionArea.area, 2 * 25 * M_PI - lensArea, 0.03 * unionArea.area);
    // A word no candidate has: the element sets decide, and the lens and
    // the union share both theirs and the witness.
    EXPECT_EQ(failure(intent(loop({"c1", "c2", "-c1"}), std::nullopt, {{3, 0}})),
              "Invalid reference: Extrude region loop (c1, c2, -c1) is ambiguous: 2 regions share its element set "
              "and inside point");
    // Read the other way round, the left crescent's word is the right one's.
    EXPECT_NE(failure(intent(loop({"c1", "-c2"}))).find("is ambiguous: 2 regions trace it"), std::string::npos);
    EXPECT_LT(resolve(intent(loop({"c1", "-c2"}), std::nullopt, {{-3, 0}})).centroid.x(), -1);
}

// A prepared plane serves many regions: its own faces and merges are referred
// to where they lie, a merge only one region needs is handed over with it.
TEST_F(RegionReplayTest, APreparedPlaneRefersToItsAreasAndHandsOverARegionsOwnMerge) {
    // A 9 × 6 rectangle cut at x = 3 and x = 6 into three faces.
    addLine("l1", {0, 0}, {9, 0});
    addLine("l2", {9, 0}, {9, 6});
    addLine("l3", {9, 6}, {0, 6});
    addLine("l4", {0, 6}, {0, 0});
    addLine("l5", {3, 0}, {3, 6});
    addLine("l6", {6, 0}, {6, 6});
    const auto plane = service.preparePlane(0, *design, *model, variables);
    const auto isPlanes = [&](const DetectedArea& area) {
        const auto holds = [&](const std::vector<DetectedArea>& list) {
            return std::any_of(list.begin(), list.end(), [&](const DetectedArea& a) { return &a == &area; });
        };
        return holds(plane.faces.detectedAreas) || holds(plane.groupMerges);
    };
    struct Case {
        const char* what;
        RegionIntent intent;
        double area;
        bool planes;
    };
    const std::vector<Case> cases{
        {"middle face", intent(loop({"l1", "l6", "l3", "-l5"})), 18, true},
        {"whole rectangle", intent(loop({"l1", "l2", "l3", "l4"})), 54, true},
        {"left two faces", intent(loop({"l1", "l6", "l3", "l4"}), std::nullopt, {{1, 1}}), 36, false},
    };
    for (const auto& c : cases) {
        const auto located = service.locateArea(plane, c.intent, "Extrude");
        EXPECT_NEAR(located.area().area, c.area, 1e-9) << c.what;
        EXPECT_EQ(isPlanes(located.area()), c.planes) << c.what;
        const auto copied = service.resolveArea(plane, c.intent, "Extrude");
        EXPECT_EQ(copied.boundary, located.area().boundary) << c.what;
    }
}

TEST_F(RegionReplayTest, APreparedPlaneKeepsTheFirstOfEqualAreasInTheirOrder) {
    addCutRectangle();
    auto faces = service.detectPlaneFaces(0, *design, *model);
    ASSERT_EQ(faces.detectedAreas.size(), 2u);
    // The right face, then the left one twice, then the right one again.
    const auto left = faces.detectedAreas[0].centroid.x() < 5 ? faces.detectedAreas[0] : faces.detectedAreas[1];
    const auto right = faces.detectedAreas[0].centroid.x() < 5 ? faces.detectedAreas[1] : faces.detectedAreas[0];
    faces.detectedAreas = {right, left, left, right};
    const auto plane = service.preparePlane(0, std::move(faces), *design, *model, variables);
    const auto& areas = plane.faces.detectedAreas;
    // Merges of connected groups (if any) come after the faces.
    std::vector<const DetectedArea*> expected{&areas[0], &areas[1]};
    for (const auto& merged : plane.groupMerges) expected.push_back(&merged);
    EXPECT_EQ(plane.sharedAreas, expected);
    EXPECT_TRUE(std::is_sorted(plane.sharedKeys().begin(), plane.sharedKeys().end()));
    EXPECT_EQ(plane.sharedKeys().size(), expected.size());
    EXPECT_NEAR(resolve(intent(loop({"l1", "l5", "l3", "l4"}))).area, 30, 1e-9);
}

TEST_F(RegionReplayTest, AVariableFromBeforeTheRebuildNamesTheElementOnTheSame3DElement) {
    auto old = addLine("l1", {0, 0}, {10, 0});
    model->counterparts3D().ensure3DExists(old);
    auto twin = old->line3D.lock();
    ASSERT_TRUE(twin);
    auto rebuilt = Line2D::create(Point2D::create(0, 0), Point2D::create(10, 0));
    rebuilt->line3D = twin;
    model->sketchStore().removeLineFromStorage(old);
    model->sketchStore().addLineToStorage(rebuilt);
    auto point = Point2D::create(0, 0);
    variables["p1"] = std::static_pointer_cast<Element2D>(point);
    variables["count"] = std::int64_t{4};

    const auto elements = service.detectPlaneFaces(0, *design, *model).elements;
    const auto names = service.nameToElementID(0, elements, *model, variables);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names.at("l1"), rebuilt->objectId());
    EXPECT_TRUE(service.nameToElementID(7, elements, *model, variables).empty());
}

TEST_F(RegionReplayTest, ConstructionElementsBoundNoRegion) {
    addCutRectangle();
    auto diagonal = addLine("d", {0, 0}, {10, 6});
    diagonal->isConstruction = true;
    EXPECT_EQ(service.detectPlaneFaces(0, *design, *model).detectedAreas.size(), 2u);
    EXPECT_EQ(failure(intent(loop({"l1", "l2", "d"}))), "Invalid reference: Unknown region loop elements: d");
}

// Every area that the selection of some faces makes: recorded as an intent
// the way a selection is written into the script, then found again.
TEST_F(RegionReplayTest, IntentsRecordedFromSelectionsResolveToTheSameRegions) {
    addCutRectangle();
    addCircle("hole", {2, 3}, 1);
    addCircle("c1", {30, 0}, 5);
    addCircle("c2", {36, 0}, 5);
    const auto faces = service.detectPlaneFaces(0, *design, *model);
    const auto byID = SketchGeometryElements::elementMapByID(faces.elements);
    std::map<ObjectId, std::string> names;
    for (const auto& [name, value] : variables) names[std::get<std::shared_ptr<Element2D>>(value)->objectId()] = name;
    const AreaBoundaryResolutionService algebra;
    auto nameOf = [&](const Element2D& e) -> std::optional<std::string> { return names.at(e.objectId()); };

    auto recordedAndResolved = [&](const std::vector<DetectedArea>& selection) {
        const auto region = selection.size() == 1 ? std::optional(selection[0])
                                                  : algebra.mergedDetectedArea(selection, &faces.detectedAreas);
        EXPECT_TRUE(region);
        const auto recorded = algebra.buildLoopRegionIntent(*region, selection, byID, nameOf);
        EXPECT_TRUE(recorded);
        const auto found = service.resolveArea(
            0, *recorded, "Extrude", *design, *model, variables, faces.detectedAreas, faces.elements);
        EXPECT_NEAR(found.area, region->area, 1e-9);
        EXPECT_NEAR((found.centroid - region->centroid).norm(), 0, 1e-9);
    };
    for (const auto& face : faces.detectedAreas) recordedAndResolved({face});
    // Both halves of the cut rectangle (the left one holding the disc's hole).
    std::vector<DetectedArea> halves;
    for (const auto& face : faces.detectedAreas) {
        if (face.centroid.x() > 0 && face.centroid.x() < 10 && face.boundaryElementIDs.size() == 4) {
            halves.push_back(face);
        }
    }
    ASSERT_EQ(halves.size(), 2u);
    recordedAndResolved(halves);
    // The union of the two circles, whose word is also the lens's.
    std::vector<DetectedArea> circles;
    for (const auto& face : faces.detectedAreas) {
        if (face.centroid.x() > 20) circles.push_back(face);
    }
    ASSERT_EQ(circles.size(), 3u);
    recordedAndResolved(circles);
}

}  // namespace
