/*
 * Checks body edits on a model that has no scene: deleting bodies together with what is built on
 * them, and turning a projected point into a sketch point with its script line. It also checks how
 * topology names become script expressions. Bodies are added straight to the design and refer to
 * their inputs by name, so a few small ones are enough to form a dependency chain. What an edit
 * wrote is found by picking the logger's lines by their opening text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "LogCapture.hpp"
#include "RecordingSketchModel.hpp"
#include "RequestedHiding.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/ProjectedPoint.hpp"
#include "Sketch/SketchBodyEdits.hpp"

using namespace brenmoor;

namespace sketch_model_body_edits {

// The lines the logger wrote that start with the given text, in order.
std::vector<std::string> linesStartingWith(const CADCommandLogger& logger, const std::string& start) {
    std::vector<std::string> lines;
    std::string text = logger.scriptText();
    std::size_t at = 0;
    // The bound includes the size, so the text after the last newline is looked at too. For
    // "a\nb", of size 3, the line ends are 1 and 3; the position then moves from 2 to 4 and the
    // loop stops.
    while (at <= text.size()) {
        // find returns the largest possible value when no newline is left, and min turns that into
        // the end of the text.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        if (line.rfind(start, 0) == 0) lines.push_back(line);
        at = end + 1;
    }
    return lines;
}

class SketchModelBodyEditsTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);

    void extrusion(const std::string& name) {
        // A small triangle extruded by 5. The deletion tests depend on the name alone, so the
        // shape is as simple as possible.
        design->bodies().addBody(ExtrudedBody::create(
            Uuid(), name, SketchProfile{0, {{0, 0}, {1, 0}, {0, 1}}, std::nullopt, std::nullopt, std::nullopt},
            design->variables().makeVarRef(5), ExtrusionDirection::positive));
    }
    // The trailing underscore is needed because union is a C++ keyword.
    void union_(const std::string& name, std::vector<std::string> inputs) {
        design->bodies().addBody(BooleanBody::create(Uuid(), name, CSGOperation::union_, std::move(inputs)));
    }
    void copy(const std::string& name, const std::string& source) {
        // The identity matrix leaves the shape where it is; what matters is that the new body
        // depends on its source by name.
        design->bodies().addBody(TransformedBody::create(
            Uuid(), name, source, BodyTransformSpec{BodyTransformSpec::Translate{}}, Eigen::Matrix4d::Identity()));
    }
    std::vector<std::string> deleteLines() const {
        return linesStartingWith(*model->commandLogger(), "cad.delete_body(");
    }
};

TEST_F(SketchModelBodyEditsTest, DeletingABodyTakesWhatIsBuiltOnItFirst) {
    extrusion("b");
    extrusion("c");
    union_("u", {"b", "c"});
    copy("t", "u");
    LogCapture log;
    // Deleting "b" takes the union "u" and then its copy "t" along. They go in the order t, u, b,
    // so a body is removed before its input. The repeated "b" counts once, the unknown name is
    // skipped, and "c" stays because it is an input and not built on "b".
    model->bodyEdits().deleteBodies({"b", "b", "nosuch"});
    EXPECT_EQ(
        deleteLines(), (std::vector<std::string>{"cad.delete_body(t)", "cad.delete_body(u)", "cad.delete_body(b)"}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Deleted body 't'", "Deleted body 'u'", "Deleted body 'b'"}));
    for (const auto* gone : {"t", "u", "b"}) EXPECT_EQ(design->bodies().findBody(gone), nullptr) << gone;
    EXPECT_NE(design->bodies().findBody("c"), nullptr);
}

TEST_F(SketchModelBodyEditsTest, SurvivingInputsAreShownAgain) {
    // Only inputs that survive are shown again; deleting an input takes the
    // boolean built on it along. No scene is needed for either.
    struct Case {
        std::vector<std::string> requested;
        std::vector<std::string> deleted;
        std::set<std::string> hiddenAfter;
    };
    // Deleting "u" alone shows both inputs again. With "u" and "b" deleted, only "c" is shown, so
    // "b" stays in the set. Deleting "c" takes "u" along and shows "b", which leaves "c".
    const std::vector<Case> cases = {
        {{"u"}, {"u"}, {}},
        {{"u", "b"}, {"u", "b"}, {"b"}},
        {{"c"}, {"u", "c"}, {"c"}},
    };
    for (const auto& c : cases) {
        // Every case starts from a new design and model, since the one before has deleted bodies
        // from its own.
        const auto fresh = Design::create();
        design = fresh;
        model = RecordingSketchModel::create(design);
        extrusion("b");
        extrusion("c");
        union_("u", {"b", "c"});
        // This watches one particular design, so it has to be made after the design was replaced
        // for this round.
        RequestedHiding hidden(*design);
        hidden.names = {"b", "c"};
        EXPECT_EQ(model->bodyEdits().deleteBodies(c.requested), c.deleted);
        EXPECT_EQ(hidden.names, c.hiddenAfter);
    }
}

TEST_F(SketchModelBodyEditsTest, UnknownNamesChangeNothing) {
    const RequestedHiding hidden(*design);
    EXPECT_TRUE(model->bodyEdits().deleteBodies({"nosuch"}).empty());
    EXPECT_TRUE(deleteLines().empty());
    // An unknown name must not even lead to a request to show or hide something.
    EXPECT_EQ(hidden.requestCount, 0);
}

TEST(TopologyNameToPythonTest, ReplacesTheUnderscoreThatOpensTheSuffix) {
    // The dot goes where the suffix begins: at pos or neg, at h with a number, or at v with a
    // number. In "body1_neg_h10_v2" that is the first underscore, and the later ones stay. A name
    // without such a suffix comes back unchanged, and so does "b_v", which has no number after the
    // v.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"lbody2_v3", "lbody2.v3"},
        {"body1_pos_h1_v2", "body1.pos_h1_v2"},
        {"body1_neg_h10_v2", "body1.neg_h10_v2"},
        {"b_pos_v4", "b.pos_v4"},
        {"b_neg_v0", "b.neg_v0"},
        {"ring_h2_v7", "ring.h2_v7"},
        {"corner", "corner"},
        {"b_v", "b_v"},
    };
    for (const auto& [name, expression] : cases) EXPECT_EQ(SketchBodyEdits::topologyNameToPython(name), expression);
}

TEST_F(SketchModelBodyEditsTest, MaterializedPointIsWrittenOnceAsAProjection) {
    // The source lies at (4, 5, 6), so its projection onto XY is (4, 5), the position handed over
    // below.
    const auto source = Point3D::create(design, 4, 5, 6);
    model->bodyEdits().materializeProjectedPoint(ProjectedPoint{{4, 5}, source, "lbody2_v3", {}});

    const auto& points = model->points();
    const auto made = points.back();
    // The sketch point holds its 3D point by a weak reference, so it must be locked and checked
    // before use.
    ASSERT_NE(made->point3D.lock(), nullptr);
    // With all its variables fixed, the point cannot be moved off its source by solving the
    // sketch.
    for (const auto ref : made->point3D.lock()->allRefs()) EXPECT_TRUE(design->variables().isVariableFixed(ref));
    const auto lines = linesStartingWith(*model->commandLogger(), "pp");
    ASSERT_EQ(lines.size(), 1u);
    // The generated name is not known beforehand, so it is cut from the line: everything before
    // the first space.
    const std::string name = lines[0].substr(0, lines[0].find(' '));
    EXPECT_EQ(lines[0], name + " = cad.project_point(point=lbody2.v3, plane=\"xy\")");
    // The prefix "p" also matches the projection's own line, so a count of one means that no
    // separate definition of the point was written.
    EXPECT_TRUE(linesStartingWith(*model->commandLogger(), "p").size() == 1) << "no definition line of its own";

    // The written line, replayed into a fresh document, makes one fixed point.
    const auto replayed = Design::create();
    const auto replayModel = RecordingSketchModel::create(replayed);
    CADCommandExecutor executor{replayed, replayModel};
    replayModel->replay().setScriptExecutionMode(true);
    // The source has to exist first because the projection looks it up by name. Commands use the
    // underscore form; the dotted form belongs to the script text.
    executor.execute(CADCommand::Point3D{"lbody2_v3", 4, 5, 6});
    executor.execute(CADCommand::ProjectPoint{name, "lbody2_v3", "xy"});
    replayModel->replay().setScriptExecutionMode(false);
    const auto stored = replayModel->sketchStore().storedSketchElements()[0].points;
    // Points are counted by position, within 1e-9, so others in the sketch do not matter. Two at
    // this place would mean that the replay had made the projection twice.
    const auto atSource =
        std::count_if(stored.begin(), stored.end(), [](const auto& p) { return (p->p - Point2(4, 5)).norm() < 1e-9; });
    EXPECT_EQ(atSource, 1);
}

TEST_F(SketchModelBodyEditsTest, MaterializingDuringAScriptRunWritesNothing) {
    const auto source = Point3D::create(design, 1, 1, 1);
    const auto before = model->points().size();
    model->replay().setScriptExecutionMode(true);
    model->bodyEdits().materializeProjectedPoint(ProjectedPoint{{1, 1}, source, "b_v0", {}});
    model->replay().setScriptExecutionMode(false);
    // The run holds back the script line, not the edit: the point itself is still added.
    EXPECT_EQ(model->points().size(), before + 1);
    EXPECT_TRUE(linesStartingWith(*model->commandLogger(), "pp").empty());
}

}  // namespace sketch_model_body_edits
