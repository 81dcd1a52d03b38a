/*
 * Edits an extruded body through the inspector panel model and checks the body, its field and the
 * recorded command lines. The fixture draws a square by script, switches the model to editor mode
 * and extrudes the detected area, so the body starts with a logged line of its own. A test loads a
 * panel, changes its texts and applies it; the outcome shows in the body's distance, in the
 * rewritten line, or in the panel's error message.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "BodyCommandFixture.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/SketchBodyEdits.hpp"
#include "UseCases/BodyInspectorPanelModel.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace body_inspector_edits {

// A 2 × 2 square drawn by the script, extruded 5 from the editor.
class BodyInspectorEditsTest : public BodyCommandTest {
protected:
    void SetUp() override {
        MainQueue::markCurrentThreadAsMain();
        sketch.square("xy", "s", 0, 0, 2);
        // The fixture's constructor turned script mode on for drawing. It goes off before the
        // extrusion so that this counts as an edit, and the areas must be detected before the
        // first one can be taken.
        model->replay().setExecutingScript(false);
        model->detectAreasForAllPlanes();
        model->bodyEdits().extrudeAreas(
            {model->sketchStore().allSketchStorage()[0].areas.front()}, 5, ExtrusionDirection::positive);
        body = design->bodies().extrudedBodies().front();
    }
    void TearDown() override {
        // Runs the main queue until the model has finished computing, for at most 60 seconds,
        // before the members are destroyed.
        MainQueue::runUntil([&] { return !model->isComputing(); }, std::chrono::seconds(60));
    }
    // Finds the first logged line that assigns to the name. Matching " = " as well keeps "a" from
    // finding the line of "ab"; without a match the result is empty.
    std::string lineOf(const std::string& name) const {
        for (const auto& line : model->commandLogger()->commands()) {
            if (line.rfind(name + " = ", 0) == 0) return line;
        }
        return "";
    }
    std::shared_ptr<ExtrudedBody> body;
};

TEST_F(BodyInspectorEditsTest, ADistanceEditRewritesTheExtrudeLineAndRecordsTheExport) {
    BodyInspectorPanelModel panel(model, body->name());
    panel.load();
    EXPECT_EQ(panel.kind, BodyInspectorPanelModel::Kind::extrude);
    EXPECT_EQ(panel.primaryText, "5");
    EXPECT_EQ(panel.edgeRadiusText, "0");
    const std::string before = lineOf(body->name());
    ASSERT_NE(before.find(", 5"), std::string::npos) << before;

    // The spaces around the number are accepted and do not reach the logged line.
    panel.primaryText = " 15 ";
    panel.exportBody = false;
    panel.quality = MeshQuality::high;
    ASSERT_TRUE(panel.apply());
    EXPECT_EQ(body->distance(*design), 15);
    EXPECT_EQ(body->meshQuality(), MeshQuality::high);
    const std::string after = lineOf(body->name());
    EXPECT_NE(after.find(", 15"), std::string::npos) << after;
    // Up to the distance the line is unchanged: the text before ", 15" equals the text that stood
    // before ", 5".
    EXPECT_EQ(after.substr(0, after.find(", 15")), before.substr(0, before.find(", 5")));
    EXPECT_EQ(model->commandLogger()->commands().back(), body->name() + ".set_export(False)");
    // The rebuilt field reaches the new height.
    ASSERT_TRUE(body->sdf());
    // The point is over the middle of the square, above the old top at 5 and below the new one at
    // 15; a negative value means inside.
    EXPECT_LT(body->sdf()->evaluate(Eigen::Vector3f(1, 1, 14.5f)), 0);
}

TEST_F(BodyInspectorEditsTest, RefusedTextsChangeNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {"0", "Distance must be a positive number"},
        {"-2", "Distance must be a positive number"},
        {"abc", "Distance must be a positive number"},
    };
    const std::string before = lineOf(body->name());
    for (const auto& [text, message] : cases) {
        BodyInspectorPanelModel panel(model, body->name());
        panel.load();
        panel.primaryText = text;
        EXPECT_FALSE(panel.apply());
        EXPECT_EQ(panel.errorMessage, message);
    }
    BodyInspectorPanelModel panel(model, body->name());
    panel.load();
    // The distance keeps its loaded, valid text, so the refusal is due to the radius alone.
    panel.edgeRadiusText = "-1";
    EXPECT_FALSE(panel.apply());
    EXPECT_EQ(panel.errorMessage, "Edge radius must be a non-negative number");
    EXPECT_EQ(lineOf(body->name()), before);
    EXPECT_EQ(body->distance(*design), 5);

    // A name that no body has leaves the kind unknown, and there is nothing to apply.
    BodyInspectorPanelModel missing(model, "nosuch");
    missing.load();
    EXPECT_EQ(missing.kind, BodyInspectorPanelModel::Kind::unknown);
    EXPECT_FALSE(missing.apply());
}

}  // namespace body_inspector_edits
