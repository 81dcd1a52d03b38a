/*
 * Checks how picked or typed points become script lines, once for creating a sketch plane and once
 * for mating component anchors. Both use cases turn point ids into script expressions, append a
 * command to the logger and empty the scene's point selection; the plane tests then look at the
 * design, and the mate tests at the script run that follows. The scene is a stub whose positions
 * the tests fill in, so a point can have a position without being resolvable to a design point.
 * Failures are compared with counts taken beforehand, to show that design and script stay
 * untouched.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Elements/Vector3D.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "LogCapture.hpp"
#include "RecordingSceneModel3D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "UseCases/MatePointsUseCase.hpp"
#include "UseCases/SketchPlaneCreationUseCase.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
using namespace std::chrono_literals;

namespace sketch_plane_and_mate_use_cases {

// A scene whose points have the positions a test gives them.
class PositionedScene : public RecordingSceneModel3D {
public:
    // An id without an entry has no position, which is how a test makes a point that cannot be
    // located.
    std::optional<Eigen::Vector3f> worldPositionOfPoint(const PointSelectionID& id) const override {
        auto found = positions.find(id.rawValue());
        if (found == positions.end()) return std::nullopt;
        return found->second;
    }
    // Keyed by the raw id: "0_3" for sketch point 3 of plane 0, "bracket_top" for an anchor, and
    // the plain name for a topology point.
    std::map<std::string, Eigen::Vector3f> positions;
};

// Shared by the plane and mate tests. The scene starts with no positions, so a test that resolves
// selected points has to enter them first.
class UseCaseDocument : public ::testing::Test {
protected:
    void SetUp() override { MainQueue::drain(); }
    CADCommandLogger& logger() const { return *sketchModel->commandLogger(); }
    std::vector<std::string> lines() const { return logger().commands(); }
    // A sketch point of plane 0 named `name` as a replay makes it; its index.
    std::int64_t sketchPoint(const std::string& name, double x, double y) {
        // Replay mode is on just for this call: it lets the point carry the given script name and
        // keeps the logger suspended meanwhile.
        sketchModel->replay().setScriptExecutionMode(true);
        sketchModel->scriptGeometry().createScriptPoint2D(x, y, design->referenceSystem().list()[0], name, 0);
        sketchModel->replay().setScriptExecutionMode(false);
        // The new point is the last in the storage of plane 0, so its index is the size less one.
        return static_cast<std::int64_t>(sketchModel->sketchStore().sketchStorage(0)->points.size()) - 1;
    }
    // An instance with one anchor at the point.
    void instance(const std::string& name, const std::string& anchor, Eigen::Vector3d at) {
        // With the identity as placement, the anchor's position in the world equals the
        // coordinates given.
        auto body =
            ComponentInstanceBody::create(Uuid(), name, "part", std::nullopt, {}, {}, Eigen::Matrix4d::Identity());
        body->anchors[anchor] = Point3D::create(design, at.x(), at.y(), at.z());
        design->bodies().addBody(body);
    }

    std::shared_ptr<Design> design = Design::create();
    // A member of its own because the mate tests hand the same coordinator to the script executor.
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test", 1);
    std::shared_ptr<SketchModel> sketchModel = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<PositionedScene> scene = std::make_shared<PositionedScene>();
};

using SketchPlaneCreationTest = UseCaseDocument;

TEST(SketchPlaneNameTest, TopologyNamesInDotNotation) {
    // Only body, rbody or bool followed by digits, an underscore and a non-empty rest turns into
    // dot notation. The split is at the first underscore, so body3_top_2 gives body3.top_2; with
    // nothing after the underscore, body3_ falls back to ref().
    const std::pair<const char*, const char*> cases[] = {
        {"body3_top_2", "body3.top_2"},
        {"rbody12_axis", "rbody12.axis"},
        {"bool1_x", "bool1.x"},
        // Any other body's points by the name the program binds them under:
        // the script need not hold a variable of that name.
        {"body_x", "ref(\"body_x\")"},
        {"body3_", "ref(\"body3_\")"},
        {"sweep1_x", "ref(\"sweep1_x\")"},
        {"lbody2_v3", "ref(\"lbody2_v3\")"},
        {"block_v0", "ref(\"block_v0\")"},
        {"body12", "ref(\"body12\")"},
    };
    for (const auto& [name, expression] : cases) {
        EXPECT_EQ(SketchPlaneCreationUseCase::topologyDotNotation(name), expression) << name;
    }
}

TEST(SketchPlaneNameTest, NormalizationMakesIdentifiers) {
    // Outer whitespace is trimmed, inner runs become one underscore, letters are lowered, and
    // characters outside the ASCII identifier set are dropped. A leading digit gets a prefix:
    // "3D-view" becomes 3dview and then sketch_3dview. Blank text stays empty, which the name
    // validation rejects.
    const std::pair<const char*, const char*> cases[] = {
        {"My Plane 2", "my_plane_2"},
        {"3D-view", "sketch_3dview"},
        {"  \t\n ", ""},
        {"2nd", "sketch_2nd"},
        {"XY", "xy"},
        {"ÄUSSERE Wand", "ussere_wand"},
        {" a \t b ", "a_b"},
    };
    for (const auto& [text, name] : cases) {
        EXPECT_EQ(SketchPlaneCreationUseCase::normalizeSketchPlaneName(text), name) << text;
    }
}

TEST_F(SketchPlaneCreationTest, SuggestionsAndNameRules) {
    SketchPlaneCreationUseCase planes(design, sketchModel, scene);
    EXPECT_EQ(planes.suggestedSketchPlaneName(), "custom1");
    const auto addPlane = [&](const std::string& name) {
        // The returned optional holds an error, so no value means the plane was made.
        EXPECT_FALSE(planes.createSketchPlaneFromCoordinates({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, name).has_value());
    };
    addPlane("custom1");
    // The name is normalized on creation: "Custom2" takes custom2, which moves the suggestion on
    // to custom3 and makes custom2 a duplicate in the table below.
    addPlane("Custom2");
    EXPECT_EQ(planes.suggestedSketchPlaneName(), "custom3");

    // A null message marks a name that must be accepted. Validation takes names as they are,
    // without normalizing: 2nd is refused, while its normalized form sketch_2nd passes.
    const std::pair<const char*, const char*> cases[] = {
        {"my_plane", "The '_plane' suffix is no longer supported. Use the base name."},
        {"sketch_2nd", nullptr},
        {"_a", nullptr},
        {"", "Enter a sketch name."},
        {"front_plane", "The '_plane' suffix is no longer supported. Use the base name."},
        {"origin_a", "Names starting with 'origin_' are reserved."},
        {"xy", "This name is reserved for a standard plane."},
        {"zx", "This name is reserved for a standard plane."},
        {"2nd", "Name must match [a-z_][a-z0-9_]*."},
        {"a-b", "Name must match [a-z_][a-z0-9_]*."},
        {"custom2", "A sketch with this name already exists."},
    };
    for (const auto& [name, message] : cases) {
        const auto error = planes.validateSketchPlaneName(name);
        if (!message) {
            // The valid entries end here, because there is no error to read a kind or message
            // from.
            EXPECT_FALSE(error.has_value()) << name;
            continue;
        }
        ASSERT_TRUE(error.has_value()) << name;
        EXPECT_EQ(error->kind(), SketchPlaneCreationError::Kind::invalidName);
        EXPECT_EQ(error->errorDescription(), message) << name;
    }
}

TEST_F(SketchPlaneCreationTest, TypedPointsWriteThreePointLinesAndThePlane) {
    SketchPlaneCreationUseCase planes(design, sketchModel, scene);
    // This selection plays no part in the typed coordinates, yet it must be gone after the plane
    // is made.
    scene->points = {PointSelectionID::topology("body1_v0")};
    const auto before = lines().size();
    ASSERT_FALSE(planes.createSketchPlaneFromCoordinates({{0, 0, 0}, {1, 0, 0}, {0, 1, 2.5}}, "top").has_value());
    const auto all = lines();
    // Three points and the plane give four lines. If the script was empty before, its first
    // command also brings a preamble of four lines.
    ASSERT_EQ(all.size(), before + 4 + (before == 0 ? 4 : 0));
    const std::vector<std::string> tail(all.end() - 4, all.end());
    // Point names are generated, so each is read from its own line, up to the first space, and
    // then expected again in the plane's arguments.
    const auto name = [&](int i) { return tail[i].substr(0, tail[i].find(' ')); };
    EXPECT_EQ(tail[0], name(0) + " = cad.point(0, 0, 0)");
    EXPECT_EQ(tail[1], name(1) + " = cad.point(1, 0, 0)");
    EXPECT_EQ(tail[2], name(2) + " = cad.point(0, 1, 2.5)");
    EXPECT_EQ(
        tail[3], "top = cad.create_sketch_plane(" + name(0) + ", " + name(1) + ", " + name(2) + ", name=\"top\")");
    EXPECT_EQ(name(0).front(), 'p');
    const auto& plane = design->referenceSystem().list().back();
    EXPECT_EQ(design->referenceSystem().names().back(), "top");
    // The edges from the first point are (1, 0, 0) and (0, 1, 2.5); their cross product is (0,
    // -2.5, 1), which the plane stores at unit length.
    EXPECT_TRUE(plane->normal->toVector().isApprox(Eigen::Vector3d(0, -2.5, 1).normalized()));
    EXPECT_TRUE(plane->definingPoints.has_value());
    EXPECT_TRUE(scene->points.empty());
}

TEST_F(SketchPlaneCreationTest, SelectedPointsInOrderGiveTheRightHandedNormal) {
    const auto p = sketchPoint("pa", 1, 2);
    instance("bracket", "top", {0, 0, 5});
    // The scene gives positions for all three kinds of point, matching the coordinates of the
    // design points made around it.
    scene->positions = {{"0_" + std::to_string(p), {1, 2, 0}}, {"bracket_top", {0, 0, 5}}, {"body1_v3", {4, 0, 0}}};
    // A topology point needs this entry as well as its position, since the plane is built on a
    // design point.
    scene->topologyPoints["body1_v3"] = Point3D::create(design, 4, 0, 0);
    const auto sketch = PointSelectionID::sketch(0, p);
    const auto anchor = PointSelectionID::anchor("bracket", "top");
    const auto topology = PointSelectionID::topology("body1_v3");
    SketchPlaneCreationUseCase planes(design, sketchModel, scene);

    ASSERT_FALSE(planes.createSketchPlane({sketch, anchor, topology}, "side").has_value());
    // Each kind is written in its own way: the sketch point by its script name, the anchor as
    // instance.anchor, and the topology point in dot notation.
    EXPECT_EQ(lines().back(), "side = cad.create_sketch_plane(pa, bracket.top, body1.v3, name=\"side\")");
    const Eigen::Vector3d forward = design->referenceSystem().list().back()->normal->toVector();
    // Swapping the last two points flips the cross product. From (1, 2, 0) the edges (-1, -2, 5)
    // and (3, -2, 0) give (10, 15, 8), and in the other order (-10, -15, -8).
    ASSERT_FALSE(planes.createSketchPlane({sketch, topology, anchor}, "other").has_value());
    const Eigen::Vector3d backward = design->referenceSystem().list().back()->normal->toVector();
    EXPECT_TRUE(forward.isApprox(-backward));
    // The first selected point becomes the origin of the plane.
    EXPECT_TRUE(design->referenceSystem().list().back()->origin->toVector().isApprox(Eigen::Vector3d(1, 2, 0)));
}

TEST_F(SketchPlaneCreationTest, FailuresLeaveDesignAndScriptAsTheyWere) {
    // Points a, b and c lie on the x axis, and d is 1e-6 off it. Only a and b also get design
    // points below, so c and d can be located but not resolved.
    scene->positions = {{"a", {0, 0, 0}}, {"b", {1, 0, 0}}, {"c", {2, 0, 0}}, {"d", {2, 1e-6f, 0}}};
    scene->topologyPoints["a"] = Point3D::create(design, 0, 0, 0);
    scene->topologyPoints["b"] = Point3D::create(design, 1, 0, 0);
    const auto t = [](const char* name) { return PointSelectionID::topology(name); };
    SketchPlaneCreationUseCase planes(design, sketchModel, scene);
    using Kind = SketchPlaneCreationError::Kind;
    // The cases also fix the order of the checks: count, positions, collinearity, then design
    // points. That is why c fails as collinear although it has no design point, while d passes
    // that check and fails at the next.
    const struct {
        std::vector<PointSelectionID> points;
        Kind kind;
        const char* message;
    } cases[] = {
        {{t("a"), t("b")}, Kind::invalidSelection, "Please select exactly 3 points."},
        {{t("a"), t("b"), t("missing")}, Kind::pointResolutionFailed, "Could not resolve the selected points."},
        {{t("a"), t("b"), t("c")},
         Kind::collinearPoints,
         "The 3 points are collinear and cannot define a sketch plane."},
        // Positioned, yet no script name: no plane with fewer than three.
        {{t("a"), t("b"), t("d")}, Kind::pointResolutionFailed, "Could not resolve the selected points."},
    };
    for (const auto& c : cases) {
        // Counted anew for each case, so a leftover from one failure is not hidden by the next.
        const auto elements = design->elements().size();
        const auto planesBefore = design->referenceSystem().list().size();
        const auto script = lines();
        const auto error = planes.createSketchPlane(c.points, "side");
        ASSERT_TRUE(error.has_value()) << c.message;
        EXPECT_EQ(error->kind(), c.kind);
        EXPECT_EQ(error->errorDescription(), c.message);
        EXPECT_EQ(design->elements().size(), elements) << c.message;
        EXPECT_EQ(design->referenceSystem().list().size(), planesBefore);
        EXPECT_EQ(lines(), script);
    }
    // The typed path refuses collinear points too, here three on the diagonal.
    const auto error = planes.createSketchPlaneFromCoordinates({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, "side");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->kind(), Kind::collinearPoints);
    // Typed coordinates are written as `cad.point` lines: beyond the working
    // range they are refused in the script's words, and nothing is made.
    const auto elements = design->elements().size();
    const auto script = lines();
    // Only the third point's z of 2000000 is out of range. The message counts points from one and
    // names the coordinate.
    const auto far = planes.createSketchPlaneFromCoordinates({{0, 0, 0}, {1, 0, 0}, {0, 1, 2e6}}, "far");
    ASSERT_TRUE(far.has_value());
    EXPECT_EQ(far->kind(), Kind::outsideWorkingRange);
    EXPECT_EQ(far->errorDescription(),
              "Point 3: z must lie within the working range of \u00b11000000 mm (1 km), not 2000000.");
    EXPECT_EQ(design->elements().size(), elements);
    EXPECT_EQ(lines(), script);
    // The limit itself is allowed: z = -1000000 still makes a plane.
    EXPECT_FALSE(planes.createSketchPlaneFromCoordinates({{0, 0, -1e6}, {1, 0, -1e6}, {0, 1, -1e6}}, "low"));
    // Off the line by 1e-9: a plane.
    EXPECT_FALSE(planes.createSketchPlaneFromCoordinates({{0, 0, 0}, {1, 0, 0}, {2, 1e-9, 0}}, "near").has_value());
}

// Adds a script executor to the shared fixture, because performing a mate runs the script after
// appending to it.
class MatePointsTest : public UseCaseDocument {
protected:
    // Uses the same design, sketch model and coordinator as the fixture, and finds the Python
    // folder below the source directory that the build passes in as a macro. It has to be declared
    // before mates, which takes it in its constructor.
    std::shared_ptr<CADScriptExecutor> executor =
        CADScriptExecutor::create(design, sketchModel, coordinator, nullptr,
                                  [] { return std::optional(std::filesystem::path(BRENMOOR_SOURCE_DIR) / "python"); });
    MatePointsUseCase mates{sketchModel, scene, executor};
};

TEST_F(MatePointsTest, TheAnchorSideIsTheFirstAnchorSelected) {
    const auto p4 = PointSelectionID::sketch(0, sketchPoint("p4", 3, 4));
    // No instance called bracket or post is added to the design: the line is put together from the
    // ids alone. A sketch point, in contrast, must exist, since its script name is looked up.
    const auto top = PointSelectionID::anchor("bracket", "top");
    const auto base = PointSelectionID::anchor("post", "base");
    const auto quoted = PointSelectionID::anchor("bracket", "a\"b");
    // Between an anchor and another point the order of selection does not matter. Between two
    // anchors the first is written as instance and quoted name, the second as a dotted expression.
    // A quote inside an anchor name is escaped.
    const struct {
        std::vector<PointSelectionID> points;
        std::optional<std::string> line;
    } cases[] = {
        {{top, p4}, "cad.mate_coincident(bracket, \"top\", p4)"},
        {{p4, top}, "cad.mate_coincident(bracket, \"top\", p4)"},
        {{top, base}, "cad.mate_coincident(bracket, \"top\", post.base)"},
        {{top, PointSelectionID::topology("body3_top_2")}, "cad.mate_coincident(bracket, \"top\", body3.top_2)"},
        {{quoted, base}, "cad.mate_coincident(bracket, \"a\\\"b\", post.base)"},
        {{p4, p4}, std::nullopt},
        {{top}, std::nullopt},
        {{top, base, p4}, std::nullopt},
        {{top, PointSelectionID::sketch(0, 99)}, std::nullopt},
        {{top, PointSelectionID::sketch(7, 0)}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mates.mateLogLine(c.points), c.line) << c.line.value_or("none");
        // canMate asks for less than mateLogLine: two points with an anchor among them are enough,
        // even if the sketch point does not exist. Index 99 and plane 7 therefore pass here but
        // give no line; the pair of sketch points fails both.
        const bool mateable = c.points.size() == 2 && c.points != std::vector{p4, p4};
        EXPECT_EQ(mates.canMate(c.points), mateable);
    }
}

TEST_F(MatePointsTest, MatingAppendsOnceThePreambleAndRunsTheScript) {
    const auto p4 = PointSelectionID::sketch(0, sketchPoint("p4", 3, 4));
    scene->points = {PointSelectionID::anchor("bracket", "top"), p4};
    // The line is appended and the selection emptied before this returns, while the script run is
    // only seen to start once the main queue is pumped.
    mates.performMate(scene->points);
    EXPECT_TRUE(scene->points.empty());
    const auto all = lines();
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.back(), "cad.mate_coincident(bracket, \"top\", p4)");
    // The import belongs to the preamble, which must be in place before the mate line and must not
    // be repeated.
    EXPECT_EQ(std::count(all.begin(), all.end(), "from brenmoorcad import *"), 1);
    EXPECT_EQ(all.front(), "# brenmoorcad-format: 1");
    // The run started: nothing more can be mated until it ends.
    ASSERT_TRUE(MainQueue::runUntil([&] { return executor->isExecutingScript(); }, 5s));
    // The same pair was accepted a moment ago; what blocks it now is the running script.
    EXPECT_FALSE(mates.canMate({PointSelectionID::anchor("bracket", "top"), p4}));
    const auto count = lines().size();
    // A mate asked for during the run is dropped, not queued, so the number of lines stays the
    // same.
    mates.performMate({PointSelectionID::anchor("bracket", "top"), p4});
    EXPECT_EQ(lines().size(), count);
    // The run works on the fixture's objects, so the test lets it finish before they are
    // destroyed.
    ASSERT_TRUE(MainQueue::runUntil([&] { return !executor->isExecutingScript(); }, 30s));
}

}  // namespace sketch_plane_and_mate_use_cases
