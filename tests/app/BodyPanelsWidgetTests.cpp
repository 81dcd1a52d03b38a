/*
 * Drives the extrusion panel and the body inspector with simulated keys and clicks over a real
 * script run, and checks both the widgets and what reaches the design. A test first runs a script
 * and lets its work settle, then edits fields and presses the action button. A refused input keeps
 * the panel open with a message; an accepted one closes it, and the result is read from the logged
 * script lines, the design's bodies and their mesh volumes. Meshes may come later than the click,
 * so tests settle again before they measure.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <cmath>
#include <memory>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "ExampleDesignRun.hpp"
#include "Panels/BodyInspectorPanel.hpp"
#include "Panels/ExtrusionPanel.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SquareScript.hpp"

using namespace brenmoor;

namespace body_panels {

// The square alone, or extruded by 10 into body1 with body2 beside it and
// their union.
class BodyPanelsWidgetTest : public ::testing::Test {
protected:
    // A failed assertion here ends only this helper; the calling code goes on. Loading the text
    // fills the command logger, which lineOf searches.
    void runScript(const std::string& text) {
        ASSERT_TRUE(runSucceeds(*run_.executor, text, true, true));
        ASSERT_TRUE(settles());
        // The document takes the run's script as its own, as an opened file.
        run_.sketchModel->commandLogger()->loadFromScript(text);
    }
    void runBoxes() {
        runScript(std::string(squareScript) +
                  "body1 = cad.extrude(\"xy\", region(loop=[ab, bc, cd, da]), 10)\n"
                  "body2 = cad.extrude(\"xy\", region(loop=[ab, bc, cd, da]), 4, offset=8)\n"
                  "both = cad.bool_union(body1, body2)\n");
    }
    // An editor over the square's sketch with its one area selected; none
    // when the run or the detection failed.
    std::shared_ptr<SketchEditorState> squareAreaSelected() {
        runScript(squareScript);
        if (run_.sketchModel->areas().size() != 1) return nullptr;
        auto editor = std::make_shared<SketchEditorState>(run_.sketchModel);
        editor->toggleSelection(run_.sketchModel->areas()[0]);
        return editor;
    }
    bool settles() {
        return serveMainQueueUntil([&] { return !run_.sketchModel->isBusy() && !run_.coordinator->hasActiveWork(); });
    }
    // The " = " after the name keeps body1 from matching body10 or a call such as
    // body1.set_export(...). The first match wins, and an empty string means the name has no line.
    std::string lineOf(const std::string& name) const {
        for (const auto& line : run_.sketchModel->commandLogger()->commands()) {
            if (line.rfind(name + " = ", 0) == 0) return line;
        }
        return {};
    }
    // Select all plus Backspace empties the field even when the new text is empty, as typing an
    // empty text sends no keys.
    static void typeInto(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // The sign of the volume depends on how the triangles are wound, so only its size is compared.
    // The mesh is dereferenced unchecked: wait with settles first.
    static double volume(const Body& body) { return std::fabs(ExactBodyMesher::signedVolume(*body.mesh())); }

    ExampleDesignRun run_;
};

TEST_F(BodyPanelsWidgetTest, ExtrusionRefusesBadTextsThenExtrudesTheSelectedArea) {
    const auto editor = squareAreaSelected();
    ASSERT_TRUE(editor);
    ExtrusionPanel panel(editor, *editor);
    panel.show();
    EXPECT_TRUE(panel.operationSegments()->button(0)->isChecked()) << "no line selected: opens on Extrude";
    EXPECT_EQ(panel.actionButton()->text(), "Extrude");
    EXPECT_EQ(panel.distanceField()->text(), "10.0");
    // The rows build on each other, since a field keeps its text: the 10, the empty edge radius
    // and the offset 2 stay for the extrusion at the end. Spaces are refused in the distance but
    // taken in the offset, and 89 itself is refused, so the draft limit is exclusive. The message
    // literal is split after \x92 because the hex escape would otherwise swallow the digits 8 and
    // 9 that follow.
    const struct {
        QLineEdit* field;
        QString text;
        std::string message;
    } refusals[] = {
        {panel.distanceField(), " 15 ", "Distance must be a positive number"},
        {panel.distanceField(), "inf", "Distance must be a positive number"},
        {panel.distanceField(), "10", ""},
        {panel.edgeRadiusField(), "abc", "Edge radius must be 0 or greater"},
        {panel.edgeRadiusField(), "", ""},
        {panel.offsetField(), "1,5", "Offset must be a number"},
        {panel.offsetField(), " 2 ", ""},
        {panel.draftField(), "89",
         "Draft angle must be between \xE2\x88\x92"
         "89\xC2\xB0 and 89\xC2\xB0"},
        {panel.draftField(), "-inf",
         "Draft angle must be between \xE2\x88\x92"
         "89\xC2\xB0 and 89\xC2\xB0"},
    };
    for (const auto& refusal : refusals) {
        typeInto(refusal.field, refusal.text);
        // Rows without a message only set up a valid value; pressing the button there could
        // extrude and close the panel.
        if (refusal.message.empty()) continue;
        QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
        EXPECT_TRUE(panel.isVisible()) << refusal.text.toStdString();
        EXPECT_EQ(panel.errorLabel()->text().toStdString(), refusal.message) << refusal.text.toStdString();
        EXPECT_TRUE(run_.design->bodies().extrudedBodies().empty());
    }
    // The message stays across a switch of operation.
    QTest::mouseClick(panel.operationSegments()->button(1), Qt::LeftButton);
    EXPECT_TRUE(panel.errorLabel()->isVisible());
    QTest::mouseClick(panel.operationSegments()->button(0), Qt::LeftButton);

    // The draft still holds -inf from the last row and would refuse the extrusion.
    typeInto(panel.draftField(), "0");
    QTest::mouseClick(panel.directionSegments()->button(1), Qt::LeftButton);
    QTest::keyClick(panel.distanceField(), Qt::Key_Return);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    ASSERT_EQ(run_.design->bodies().extrudedBodies().size(), 1u);
    const auto& body = *run_.design->bodies().extrudedBodies()[0];
    EXPECT_TRUE(editor->selectedElements().empty());
    const std::string line = lineOf(body.name());
    // Direction follows the distance at once and offset=2 ends the call, so an empty edge radius
    // and a draft of 0 are left out of the line.
    EXPECT_NE(line.find(", 10, direction=\"negative\", offset=2)"), std::string::npos) << line;
    ASSERT_TRUE(settles());
    ASSERT_TRUE(body.mesh());
    EXPECT_NEAR(volume(body), 1000, 5);
}

TEST_F(BodyPanelsWidgetTest, RevolveFollowsTheSelectedLineAndRevolvesAboutIt) {
    const auto editor = squareAreaSelected();
    ASSERT_TRUE(editor);
    ExtrusionPanel panel(editor, *editor);
    panel.show();
    QTest::mouseClick(panel.operationSegments()->button(1), Qt::LeftButton);
    EXPECT_EQ(panel.actionButton()->text(), "Revolve");
    EXPECT_FALSE(panel.actionButton()->isEnabled());
    EXPECT_EQ(panel.axisNote()->text(), "Select a line as the revolve axis");
    // The line x = 0 picked in the sketch while the panel is open.
    std::shared_ptr<Line2D> axis;
    // Both ends must lie on x = 0: one end alone would also match the edges that meet this line at
    // a corner.
    for (const auto& line : run_.sketchModel->lines()) {
        if (line->point1->p.x() == 0 && line->point2->p.x() == 0) axis = line;
    }
    ASSERT_TRUE(axis);
    editor->toggleSelection(axis);
    ASSERT_TRUE(serveMainQueueUntil([&] { return panel.actionButton()->isEnabled(); }));
    EXPECT_EQ(panel.axisNote()->text(), "Axis: selected line");

    // 360.5 lies just over the limit and 360 on it, so a full turn must be accepted.
    typeInto(panel.angleField(), "360.5");
    QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
    EXPECT_EQ(panel.errorLabel()->text(), "Angle must be between 0 and 360");
    typeInto(panel.angleField(), "360");
    QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    ASSERT_EQ(run_.design->bodies().revolvedBodies().size(), 1u);
    ASSERT_TRUE(settles());
    // A 10 × 10 square about its own edge: a cylinder of radius 10, height 10,
    // its volume kept within the standard quality's 0.5 %.
    const double cylinder = M_PI * 1000;
    // π × 10² × 10 is about 3141.6, so the tolerance is about 15.7.
    EXPECT_NEAR(volume(*run_.design->bodies().revolvedBodies()[0]), cylinder, cylinder * 0.005);

    // A panel opened with a line selected opens on Revolve.
    editor->toggleSelection(axis);
    // The toggle above selects the axis only because the accepted revolve emptied the selection;
    // had it still been selected, the toggle would have removed it.
    ExtrusionPanel again(editor, *editor);
    EXPECT_TRUE(again.operationSegments()->button(1)->isChecked());
    EXPECT_EQ(again.actionButton()->text(), "Revolve");
}

TEST_F(BodyPanelsWidgetTest, InspectorRewritesTheExtrusionLineAndRefusesBadTexts) {
    runBoxes();
    BodyInspectorPanel panel(run_.sketchModel, "body1");
    panel.show();
    EXPECT_EQ(panel.titleLabel()->text(), "Body: body1");
    ASSERT_EQ(panel.kind(), BodyInspectorPanelModel::Kind::extrude);
    EXPECT_EQ(panel.primaryField()->text(), "10");
    EXPECT_EQ(panel.edgeRadiusField()->text(), "0");
    EXPECT_EQ(panel.qualityPicker()->currentText(), "Default (global)");
    const std::string before = lineOf("body1");

    const struct {
        QString distance;
        QString edge;
        std::string message;
    } refusals[] = {
        {"abc", "0", "Distance must be a positive number"},
        {"-2", "0", "Distance must be a positive number"},
        {"inf", "0", "Distance must be a positive number"},
        {"15", "-1", "Edge radius must be a non-negative number"},
    };
    // Both fields are typed anew for each row, so the last one pairs a good distance with a bad
    // edge radius. The script line must stay the same through all refusals.
    for (const auto& refusal : refusals) {
        typeInto(panel.primaryField(), refusal.distance);
        typeInto(panel.edgeRadiusField(), refusal.edge);
        QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.errorLabel()->text().toStdString(), refusal.message) << refusal.distance.toStdString();
        EXPECT_EQ(lineOf("body1"), before);
    }
    // The inspector takes a distance with spaces round it, which the extrusion panel refuses, and
    // reads an empty edge radius as none, so the line gains no such argument.
    typeInto(panel.primaryField(), " 15 ");
    typeInto(panel.edgeRadiusField(), "");
    QTest::mouseClick(panel.actionButton(), Qt::LeftButton);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(lineOf("body1"), "body1 = cad.extrude(\"xy\", region(loop=[ab, bc, cd, da]), 15)");
    ASSERT_TRUE(settles());
    const auto body = run_.design->bodies().extrudedBodies()[0];
    EXPECT_EQ(body->distance(*run_.design), 15);
    ASSERT_TRUE(body->mesh());
    // 10 × 10 × 15 = 1500, with 0.5 % of it allowed.
    EXPECT_NEAR(volume(*body), 1500, 7.5);
}

TEST_F(BodyPanelsWidgetTest, InspectorOffersDerivedBodiesOnlyQualityAndExportAndNothingForAnUnknownName) {
    runBoxes();
    BodyInspectorPanel derived(run_.sketchModel, "both");
    derived.show();
    ASSERT_EQ(derived.kind(), BodyInspectorPanelModel::Kind::meshOnly);
    EXPECT_EQ(derived.primaryField(), nullptr);
    EXPECT_EQ(derived.note()->text().toStdString(), BodyInspectorPanelModel::derivedNote);
    derived.qualityPicker()->setCurrentText("High");
    QTest::mouseClick(derived.exportBox(), Qt::LeftButton);
    QTest::mouseClick(derived.actionButton(), Qt::LeftButton);
    EXPECT_FALSE(derived.isVisible());
    const auto both = run_.design->bodies().findBody("both");
    EXPECT_EQ(both->meshQuality(), MeshQuality::high);
    EXPECT_FALSE(both->shouldExport());
    // The export flag is stored as a script line of its own, which lineOf would not find, so the
    // list is searched for the whole line.
    const auto& lines = run_.sketchModel->commandLogger()->commands();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "both.set_export(False)"), lines.end());

    // Differs from body1 only in its capital, so the lookup must mind case.
    BodyInspectorPanel unknown(run_.sketchModel, "Body1");
    unknown.show();
    EXPECT_EQ(unknown.kind(), BodyInspectorPanelModel::Kind::unknown);
    EXPECT_EQ(unknown.note()->text(), "Body not found.");
    EXPECT_EQ(unknown.qualityPicker(), nullptr);
    EXPECT_FALSE(unknown.actionButton()->isEnabled());
}

}  // namespace body_panels
