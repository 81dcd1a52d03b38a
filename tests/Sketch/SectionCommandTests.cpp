/*
 * Runs Section, Project and ProjectPoint commands and looks up the 2D elements they bind under the
 * command's name. Each parameterised test runs once with a sketch model and once without. A test
 * builds an extrusion with body(), may still change it, and then calls bind(), which makes its
 * field and lets commands find it by name. Exact results arrive as points and lines with numbered
 * suffixes, while sampled ones arrive as closed splines. Further contours add "_1" and so on to
 * the name.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "ExecutorTestSupport.hpp"
#include "LogCapture.hpp"
#include "ProfileBodies.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Spline2D.hpp"

using namespace brenmoor;

namespace section_commands {

// The same commands with a sketch model (as a document runs them) and
// without one (straight into the design).
class SectionCommandTest : public ::testing::TestWithParam<bool> {
protected:
    std::shared_ptr<Design> design = Design::create();
    // Null in the run without a model, and the executor is handed that null as it is.
    std::shared_ptr<RecordingSketchModel> model = GetParam() ? RecordingSketchModel::create(design) : nullptr;
    CADCommandExecutor executor{design, model};
    CADCommandContext& context = executor.context();

    // An extrusion on "xy" from z = 0, bound to `name` with its field.
    std::shared_ptr<ExtrudedBody> body(const std::string& name, const profilebodies::Outline& outline, double height,
                                       const std::vector<profilebodies::Outline>& holes = {}) {
        auto made = profilebodies::extrusion(design, outline, height, ExtrusionDirection::positive, 0, name);
        if (!holes.empty()) made->holes = holes;
        return made;
    }
    // The field is made from the body as it stands here, so holes, twist or draft have to be set
    // before this call.
    void bind(const std::shared_ptr<ExtrudedBody>& made) {
        made->setSdf(made->makeSDF(*design));
        design->bodies().addBody(made);
        context.setVariable(made->name(), made);
    }
    // With a model the plane goes in through the model, which can then give its sketch index;
    // without one it goes straight into the design's reference system.
    void addPlane(const std::shared_ptr<Plane3D>& plane, const std::string& name) {
        if (model) {
            model->planes().addSketchPlane(plane, name);
        } else {
            design->referenceSystem().add(plane, name);
        }
    }
    // A plane across z at the given height.
    std::string planeAtHeight(double z) {
        const std::string name = "h" + std::to_string(design->referenceSystem().list().size());
        const auto plane = Plane3D::create(design, Point3D::create(design, 0, 0, z), Vector3D::create(design, 0, 0, 1));
        addPlane(plane, name);
        return name;
    }
    // The normal runs along y, so the cut is upright and shows the body's z extent as well.
    std::string planeAcrossY(double y) {
        const std::string name = "v" + std::to_string(design->referenceSystem().list().size());
        const auto plane = Plane3D::create(design, Point3D::create(design, 0, y, 0), Vector3D::create(design, 0, 1, 0));
        addPlane(plane, name);
        return name;
    }
};

TEST_P(SectionCommandTest, ExactSectionNamesEveryPointAndLine) {
    // The hole gives the section a second contour: "s" and "s_1", with four points and four lines
    // each.
    bind(body("frame", profilebodies::square(2), 1, {profilebodies::square(1)}));
    const auto plane = planeAtHeight(0.5);
    executor.execute(CADCommand::Section{"s", "frame", plane});

    for (const std::string contour : {"s", "s_1"}) {
        SCOPED_TRACE(contour);
        std::vector<std::shared_ptr<Point2D>> points;
        for (int j = 0; j < 4; ++j) {
            points.push_back(context.variable<Point2D>(contour + "_p" + std::to_string(j)));
            ASSERT_NE(points.back(), nullptr);
            const auto twin = points.back()->point3D.lock();
            ASSERT_NE(twin, nullptr);
            EXPECT_NEAR(twin->z(), 0.5, 1e-9);
            // Fixed coordinates keep the solver from pulling the section away from the body it was
            // cut from.
            for (const auto ref : twin->allRefs()) EXPECT_TRUE(design->variables().isVariableFixed(ref));
        }
        // Exactly four points: the outline must not repeat its first point to close itself.
        EXPECT_EQ(context.variable<Point2D>(contour + "_p4"), nullptr);
        for (int j = 0; j < 4; ++j) {
            const auto line = context.variable<Line2D>(contour + "_l" + std::to_string(j));
            ASSERT_NE(line, nullptr);
            EXPECT_EQ(line->point1, points[static_cast<std::size_t>(j)]);
            // The remainder closes the loop: for j = 3 the end is (3 + 1) % 4 = 0, the first
            // point.
            EXPECT_EQ(line->point2, points[static_cast<std::size_t>((j + 1) % 4)]);
        }
        // The bare contour name stands for its first line.
        EXPECT_EQ(context.variable<Line2D>(contour), context.variable<Line2D>(contour + "_l0"));
    }

    // The same name again points at the new elements; the old ones stay.
    const auto old = context.variable<Line2D>("s_l0");
    // Rebinding must not delete anything, since other sketch content may still use the old lines.
    executor.execute(CADCommand::Section{"s", "frame", plane});
    const auto renewed = context.variable<Line2D>("s_l0");
    EXPECT_NE(renewed, old);
    EXPECT_EQ(context.variable<Line2D>("s"), renewed);
    if (model) {
        const auto stored =
            model->sketchStore().storedSketchElements()[static_cast<std::size_t>(model->planes().sketchIndex(plane))];
        // Two contours of 4 lines from each of two runs make 16.
        EXPECT_EQ(stored.lines.size(), 16u);
        EXPECT_NE(std::find(stored.lines.begin(), stored.lines.end(), old), stored.lines.end());
    }
}

// A U cut through both arms is two exact walls, each an outline of lines.
TEST_P(SectionCommandTest, ANonConvexProfileCutThroughItsWallsGivesExactLinesPerPiece) {
    // The arms cover x from 0 to 1 and from 2 to 3 above y = 1. A cut at y = 2 therefore meets two
    // separate walls, each a rectangle 1 wide and 2 high.
    const profilebodies::Outline u = {{0, 0}, {3, 0}, {3, 3}, {2, 3}, {2, 1}, {1, 1}, {1, 3}, {0, 3}};
    bind(body("u", u, 2));
    // A resolution of 60 is passed, yet the result must still be exact lines and not a sampled
    // spline.
    executor.execute(CADCommand::Section{"s", "u", planeAcrossY(2), 60});
    for (const std::string contour : {"s", "s_1"}) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_NE(context.variable<Line2D>(contour + "_l" + std::to_string(k)), nullptr) << contour << " " << k;
        }
        EXPECT_EQ(context.variable<Line2D>(contour + "_l4"), nullptr) << contour;
    }
    EXPECT_EQ(context.variable<Spline2D>("s"), nullptr);
}

TEST_P(SectionCommandTest, LeavesTheExactRoadCannotCutAreSampledIntoClosedSplines) {
    struct Case {
        std::string what;
        std::function<void(ExtrudedBody&)> adjust;
        profilebodies::Outline outline;
        bool acrossY;
        std::size_t contours;
    };
    const std::vector<Case> cases = {
        {"twisted", [](ExtrudedBody& b) { b.twistDegrees = 30; }, profilebodies::square(2), false, 1},
        {"drafted", [](ExtrudedBody& b) { b.draftDegrees = 5; }, profilebodies::square(2), false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "b" + std::to_string(design->bodies().extrudedBodies().size());
        const auto made = body(name, c.outline, 2);
        // Has to come between body() and bind(), or the field would be made from the plain
        // extrusion.
        c.adjust(*made);
        bind(made);
        // Height 1 is the middle of a body 2 high, well away from both caps.
        const auto plane = c.acrossY ? planeAcrossY(2) : planeAtHeight(1);
        executor.execute(CADCommand::Section{"s" + name, name, plane, 60});
        // No numbered points, which tells a sampled contour from an exact one.
        EXPECT_EQ(context.variable<Point2D>("s" + name + "_p0"), nullptr);
        for (std::size_t i = 0; i < c.contours; ++i) {
            // The first contour takes the bare name and later ones a suffix, so index 1 would give
            // "sb0_1" for the body b0.
            const std::string contour = "s" + name + (i == 0 ? "" : "_" + std::to_string(i));
            const auto spline = context.variable<Spline2D>(contour);
            ASSERT_NE(spline, nullptr) << contour;
            EXPECT_TRUE(spline->isClosed());
            // The samples stay corners without tangents, so no smoothing is stored with the
            // outline.
            for (const auto& control : spline->controlPoints()) {
                EXPECT_EQ(control.tangentMode, SplineControlPoint2D::TangentMode::corner);
                EXPECT_FALSE(control.inTangent || control.outTangent);
            }
            EXPECT_EQ(context.variable<Spline3D>(contour + "_3d"), spline->spline3D);
        }
        // The name one past the last expected contour must be free, which catches stray extra
        // outlines.
        EXPECT_EQ(context.variable<Spline2D>("s" + name + "_" + std::to_string(c.contours)), nullptr);
    }
}

TEST_P(SectionCommandTest, ExactProjectionAlongTheAxisGivesTheOutline) {
    bind(body("box", profilebodies::rectangle(0, 0, 4, 3), 2));
    // The two empty values are the resolution and the depth samples, in that order. Along z the
    // box shows its 4 by 3 outline, hence four corners and no fifth.
    executor.execute(CADCommand::Project{"pr", "box", "xy", std::nullopt, std::nullopt});
    for (int j = 0; j < 4; ++j) EXPECT_NE(context.variable<Point2D>("pr_p" + std::to_string(j)), nullptr);
    EXPECT_EQ(context.variable<Point2D>("pr_p4"), nullptr);
    for (int i = 0; i < 4; ++i) EXPECT_NE(context.variable<Line2D>("pr_l" + std::to_string(i)), nullptr);
    EXPECT_EQ(context.variable<Line2D>("pr"), context.variable<Line2D>("pr_l0"));
}

TEST_P(SectionCommandTest, EmptyResultsWarnAndTooFineGridsFail) {
    bind(body("box", profilebodies::rectangle(0, 0, 4, 3), 2));
    {
        LogCapture log;
        // The box ends at z = 2, so a plane at z = 10 misses it. That is a warning and not a
        // failure, and nothing is bound to "s".
        executor.execute(CADCommand::Section{"s", "box", planeAtHeight(10)});
        EXPECT_EQ(context.variable<Spline2D>("s"), nullptr);
        EXPECT_EQ(executor.execution().solverWarnings(),
                  (std::vector<std::string>{"Section produced no contours for body 'box' at plane 'h3'"}));
    }
    // The limits are tried one step beyond, 4097 and 1025, and below their minimum. Values that
    // are too large and values that are too small have different wordings, so both are spelled
    // out.
    const struct {
        CADCommand command;
        std::string message;
    } failures[] = {
        {CADCommand::Section{"s", "box", "xy", 4097}, "section() resolution must be at most 4096, got 4097"},
        {CADCommand::Project{"p", "box", "xy", 100000, std::nullopt},
         "project() resolution must be at most 4096, got 100000"},
        {CADCommand::Project{"p", "box", "xy", std::nullopt, 1025},
         "project() depth_samples must be at most 1024, got 1025"},
        // Too coarse to find any outline: refused, not "no contours".
        {CADCommand::Section{"s", "box", "xy", 2}, "section() resolution must be between 3 and 4096, got 2"},
        {CADCommand::Project{"p", "box", "xy", -5, std::nullopt},
         "project() resolution must be between 3 and 4096, got -5"},
        {CADCommand::Project{"p", "box", "xy", std::nullopt, 0},
         "project() depth_samples must be between 1 and 1024, got 0"},
        {CADCommand::Section{"s", "nosuch", "xy"}, "Body 'nosuch' not found or has no SDF"},
        {CADCommand::ProjectPoint{"q", "nosuch", "xy"}, "Cannot find 3D point 'nosuch'"},
    };
    // Matched as a part of the failure text, which may carry a prefix before the message.
    for (const auto& f : failures) EXPECT_NE(commandFailure(executor, f.command).find(f.message), std::string::npos);
}

TEST_P(SectionCommandTest, ProjectedPointIsAFixedCopyOnThePlane) {
    executor.execute(CADCommand::Point3D{"src", 1, 2, 3});
    executor.execute(CADCommand::ProjectPoint{"q", "src", "xy"});
    const auto point = context.variable<Point2D>("q");
    ASSERT_NE(point, nullptr);
    EXPECT_NEAR(point->p.x(), 1, 1e-12);
    EXPECT_NEAR(point->p.y(), 2, 1e-12);
    const auto twin = point->point3D.lock();
    ASSERT_NE(twin, nullptr);
    // Dropping (1, 2, 3) onto the plane z = 0 keeps x and y and clears z.
    EXPECT_EQ(twin->toVector(), Eigen::Vector3d(1, 2, 0));
    // The "_3d" name is bound only in the run with a sketch model. That is why the twin is reached
    // through the 2D point above.
    EXPECT_EQ(context.variable<Point3D>("q_3d") != nullptr, GetParam());

    const auto source = context.variable<Point3D>("src");
    // Moves the source from x = 1 to x = 7. The projected point must stay where it was, as it
    // holds its own coordinates and no link to the source.
    design->variables().setVariableValue(source->refX, 7);
    EXPECT_EQ(twin->toVector(), Eigen::Vector3d(1, 2, 0));
    for (const auto ref : twin->allRefs()) EXPECT_TRUE(design->variables().isVariableFixed(ref));
}

// The lambda gives the two runs readable names in the test output in place of an index.
INSTANTIATE_TEST_SUITE_P(WithAndWithoutSketchModel, SectionCommandTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "sketchModel" : "design"; });

}  // namespace section_commands
