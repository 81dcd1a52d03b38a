/*
 * Takes one document through the Boolean, offset, transform, inspector and extrusion panels,
 * giving each a value it must refuse and then one it must accept. The steps follow one pattern:
 * select, open the panel from the toolbar, type, check the error line, type again, wait for the
 * panel to close. They build on each other, since the bodies made or edited early are still there
 * for the later steps and for the final comparison. The command log shows what the panels wrote;
 * at the end the window's mesh volumes are noted by body name, the script is saved, and a headless
 * render of it must give the same volumes.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Document/DocumentSession.hpp"
#include "LogCapture.hpp"
#include "Panels/BodyInspectorPanel.hpp"
#include "Panels/BooleanPanel.hpp"
#include "Panels/ExtrusionPanel.hpp"
#include "Panels/OffsetPanel.hpp"
#include "Panels/TransformPanel.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SquareScript.hpp"
#include "UseCases/DocumentUseCases.hpp"
#include "UserPathWindowSteps.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/WindowDocumentSession.hpp"
#include "Window/WindowToolbarStrip.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
using UserPathWindowSteps::renderedVolumes;
using UserPathWindowSteps::waitFor;

namespace {

// Two overlapping boxes: body2 is body1 raised by 5.
const std::string twoBoxesScript = std::string(squareScript) + "body1 = cad.extrude(\"xy\", " + squareLoop +
                                   ", 10)\nbody2 = cad.extrude(\"xy\", " + squareLoop + ", 10, offset=5)\n";

// A user's road through the operation panels, each opened as a popover by
// its toolbar button over a window's document of two overlapping 10 mm
// boxes: every panel first refuses a bad text with its red line, then does
// its work and closes; the script the panels wrote, rendered headless, gives
// the window's bodies.
class BodyPanelsUserPathTest : public WindowApplicationTest {
protected:
    // Real key events are sent instead of calling setText, so the field reacts as it does to a
    // user. The old text is removed first; otherwise "ten" typed after "10" would give "10ten".
    static void typeInto(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    // Saves the panel with its red line when screenshots are asked for.
    static void screenshot(QWidget& panel, const QString& name) {
        if (!qEnvironmentVariableIsSet("BRENMOOR_SCREENSHOT_DIR")) return;
        panel.grab().save(qEnvironmentVariable("BRENMOOR_SCREENSHOT_DIR") + "/" + name + ".png");
    }
    static bool isRed(const QLabel& line) {
        // Both conditions count, as a hidden label can keep its red palette. A widget inside a
        // hidden parent is not visible either, so this has to be asked while the panel is open.
        return line.isVisible() && line.palette().color(QPalette::WindowText) == QColor(Qt::red);
    }
    void selectBodies(std::initializer_list<const char*> names) {
        auto& scene = *session().sceneModel();
        // Toggling would deselect a body left selected by an earlier step, so each selection
        // starts from nothing.
        scene.clearBodySelection();
        for (const char* name : names) scene.toggleBodySelection(name);
    }
    // Reached through window_ on each call, so window_ must be set before any helper that uses the
    // session.
    WindowDocumentSession& session() const { return *window_->state()->session(); }
    bool meshed() { return UserPathWindowSteps::meshed(session()); }
    // The panel its toolbar button pops up over the main area, once the
    // button follows the selection; null when it never came.
    template <typename Panel>
    Panel* openFromToolbar(const char* button, bool DocumentWindowState::PanelRequests::*flag) {
        QToolButton* found = nullptr;
        // The button is looked up again on each poll and must be enabled, since a click on a
        // disabled button would do nothing.
        if (!waitFor([&] {
                found = window_->toolbar()->findChild<QToolButton*>(button);
                return found && found->isEnabled();
            }))
            return nullptr;
        QTest::mouseClick(found, Qt::LeftButton);
        Panel* panel = nullptr;
        // The member pointer says which panel request to look under. The cast gives null both
        // while nothing is presented and when the presented panel is of another type.
        waitFor([&] { return (panel = dynamic_cast<Panel*>(window_->presentedPanel(flag))) && panel->isVisible(); });
        if (panel) {
            // EXPECT is used because the ASSERT macros return without a value and cannot stand in
            // a function that returns a pointer.
            EXPECT_TRUE(panel->windowFlags().testFlag(Qt::Popup)) << button;
        }
        return panel;
    }
    // The popover has gone once its work is done.
    static bool closed(const QPointer<QWidget>& panel) {
        // A QPointer turns null when its widget is destroyed, so a deleted panel and a hidden one
        // both count as closed. The null check comes first to keep a deleted panel from being
        // dereferenced.
        return waitFor([&] { return panel.isNull() || !panel->isVisible(); }, 30000);
    }
    std::string lineContaining(const std::string& part) const {
        // The earliest matching command wins, and an empty string means none matched, which
        // callers compare against to test presence.
        for (const auto& line : session().sketchModel()->commandLogger()->commands()) {
            if (line.find(part) != std::string::npos) return line;
        }
        return {};
    }

    DocumentWindow* window_ = nullptr;
};

TEST_F(BodyPanelsUserPathTest, EachPanelRefusesABadTextThenDoesItsWorkAndTheScriptRendersTheSameBodies) {
    const auto path = folder_ / "boxes.py";
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before the window opens it.
    std::ofstream(path) << twoBoxesScript;
    // The user lets the script from disk run.
    window_ = UserPathWindowSteps::openAndRun(*application_, path);
    ASSERT_NE(window_, nullptr);
    // Only done ends this wait, so a script that fails runs into the timeout and then reports its
    // status and last error.
    ASSERT_TRUE(waitFor([&] { return session().runStatus() == WindowRunStatus::done; }))
        << session().statusText() << ": " << session().scriptExecutor()->lastError().value_or("");
    ASSERT_TRUE(meshed());
    ASSERT_TRUE(session().documentSession().useCases());

    using Panels = DocumentWindowState::PanelRequests;
    // Boolean: Smooth, a radius of letters refused, then " 2.5 ".
    LogCapture log;
    // The log capture has to exist before the union is made, because the wait further down looks
    // for a message from its meshing.
    selectBodies({"body1", "body2"});
    {
        auto* panel = openFromToolbar<BooleanPanel>("body.boolean", &Panels::boolean);
        ASSERT_NE(panel, nullptr);
        // Taken before the clicks, since the raw pointer may dangle once the panel has done its
        // work.
        QPointer<QWidget> shown = panel;
        QTest::mouseClick(panel->blendSegments()->button(1), Qt::LeftButton);
        // The comma makes this text invalid. The same number with a point is accepted below even
        // with spaces around it, and reaches the script as 2.5.
        typeInto(panel->radiusField(), "2,5");
        QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(isRed(*panel->errorLabel()));
        screenshot(*panel, "boolean-refused");
        typeInto(panel->radiusField(), " 2.5 ");
        QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(closed(shown));
    }
    EXPECT_EQ(lineContaining("cad.bool_union("), "bool3 = cad.bool_union(body1, body2, blend=\"smooth\", radius=2.5)");
    // The union hides its two inputs but keeps them in the document, so body1 can still be
    // selected for the offset and the rotation.
    const auto& hidden = session().sceneModel()->hiddenBodyNames();
    EXPECT_TRUE(hidden.contains("body1") && hidden.contains("body2"));
    ASSERT_TRUE(meshed());
    // The text is matched only up to "on ", so what the message says after that is left open.
    ASSERT_TRUE(waitFor([&] {
        for (const auto& message : log.messages()) {
            if (message.find("Boolean 'bool3' meshed on ") != std::string::npos) return true;
        }
        return false;
    }));

    // Offset of body1 by −1.5, after "0" is refused.
    selectBodies({"body1"});
    {
        auto* panel = openFromToolbar<OffsetPanel>("body.offset", &Panels::offset);
        ASSERT_NE(panel, nullptr);
        QPointer<QWidget> shown = panel;
        // Zero is refused while a negative distance is valid, so the check cannot simply demand a
        // positive number. Return in the field submits here, where other panels are submitted by
        // their button.
        typeInto(panel->distanceField(), "0");
        QTest::keyClick(panel->distanceField(), Qt::Key_Return);
        EXPECT_TRUE(isRed(*panel->errorLabel()));
        screenshot(*panel, "offset-refused");
        typeInto(panel->distanceField(), "-1.5");
        QTest::keyClick(panel->distanceField(), Qt::Key_Return);
        EXPECT_TRUE(closed(shown));
    }
    EXPECT_NE(lineContaining(" = cad.offset(body1, distance=-1.5)"), "");
    ASSERT_TRUE(meshed());

    // Rotate body1 with the defaults, after a zero axis is refused.
    selectBodies({"body1"});
    {
        auto* panel = openFromToolbar<TransformPanel>("body.transform", &Panels::transform);
        ASSERT_NE(panel, nullptr);
        QPointer<QWidget> shown = panel;
        QTest::mouseClick(panel->kindSegments()->button(1), Qt::LeftButton);
        // The default axis is (0, 0, 1), as the command below shows, so a 0 here leaves (0, 0, 0),
        // which has no direction to turn about.
        typeInto(panel->field("az"), "0");
        QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(isRed(*panel->errorLabel()));
        screenshot(*panel, "transform-refused");
        typeInto(panel->field("az"), "1");
        QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(closed(shown));
    }
    const std::string rotated = lineContaining("cad.rotate(");
    // Searching backwards from position 0 can only match at the start, so this tests the prefix. A
    // missing command gives an empty string and fails as well.
    EXPECT_EQ(rotated.rfind("tbody", 0), 0u) << rotated;
    EXPECT_NE(rotated.find(" = cad.rotate(body1, axis=(0, 0, 1), angle=90, center=(0, 0, 0))"), std::string::npos)
        << rotated;
    ASSERT_TRUE(meshed());

    // The inspector on body2: letters refused, then " 15 ".
    selectBodies({"body2"});
    {
        auto* panel = openFromToolbar<BodyInspectorPanel>("body.inspect", &Panels::bodyInspector);
        ASSERT_NE(panel, nullptr);
        QPointer<QWidget> shown = panel;
        // The field opens with the height from the script, which shows that the inspector read
        // body2.
        EXPECT_EQ(panel->primaryField()->text(), "10");
        typeInto(panel->primaryField(), "ten");
        QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(isRed(*panel->errorLabel()));
        screenshot(*panel, "inspector-refused");
        typeInto(panel->primaryField(), " 15 ");
        QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(closed(shown));
    }
    // The first line that matches already has 15, so the edit replaced the script's own line and
    // kept its loop and offset.
    EXPECT_EQ(lineContaining("body2 = "), "body2 = cad.extrude(\"xy\", region(loop=[ab, bc, cd, da]), 15, offset=5)");
    // The union is built from body2, so the new height changes it too; a union left at the old
    // height would fail the comparison at the end.
    ASSERT_TRUE(meshed());

    // The extrusion panel from the sketch editor's toolbar with the
    // square's area picked: "inf" refused, then 3 downwards.
    window_->state()->switchSketch(0);
    // Exactly one area must be there before areas()[0] is read below.
    ASSERT_TRUE(waitFor([&] {
        return window_->toolbar()->findChild<QToolButton*>("sketch.extrudeRevolve") &&
               !session().sketchModel()->isBusy() && session().sketchModel()->areas().size() == 1;
    }));
    auto& editor = window_->state()->editorState();
    editor.clearSelection();
    editor.toggleSelection(session().sketchModel()->areas()[0]);
    // Counted before the panel opens, so the check after it holds whatever the earlier steps made.
    // Had the refused "inf" built a body as well, the count would rise by two.
    const auto bodiesBefore = session().design()->bodies().extrudedBodies().size();
    {
        auto* panel = openFromToolbar<ExtrusionPanel>("sketch.extrudeRevolve", &Panels::extrusion);
        ASSERT_NE(panel, nullptr);
        QPointer<QWidget> shown = panel;
        // Common number parsers accept "inf", so refusing it takes a check that the value is
        // finite.
        typeInto(panel->distanceField(), "inf");
        QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(isRed(*panel->errorLabel()));
        screenshot(*panel, "extrusion-refused");
        typeInto(panel->distanceField(), "3");
        QTest::mouseClick(panel->directionSegments()->button(1), Qt::LeftButton);
        QTest::mouseClick(panel->actionButton(), Qt::LeftButton);
        EXPECT_TRUE(closed(shown));
    }
    ASSERT_EQ(session().design()->bodies().extrudedBodies().size(), bodiesBefore + 1);
    ASSERT_TRUE(meshed());

    // What the window holds, by body name.
    std::map<std::string, double> windowVolumes;
    for (const auto& body : session().design()->bodies().allBodies()) {
        // A body without a mesh is left out, so a rendered body of the same name would fail the
        // lookup below.
        if (body->mesh()) windowVolumes[body->name()] = std::fabs(ExactBodyMesher::signedVolume(*body->mesh()));
    }
    const auto saved = folder_ / "boxes-edited.py";
    session().saveAs(saved);
    // The volumes were copied into the map beforehand, as session() and window_ are no longer
    // usable from here.
    application_.reset();

    int compared = 0;
    // The loop runs over the rendered bodies, so a window body that the render leaves out is not
    // an error in itself.
    for (const auto& [name, volume] : renderedVolumes(saved, folder_ / "out.3mf")) {
        ASSERT_TRUE(windowVolumes.contains(name)) << name;
        // Half a percent of the window's volume is allowed, so a body of 1000 may differ by 5.
        EXPECT_NEAR(volume, windowVolumes[name], windowVolumes[name] * 0.005) << name;
        ++compared;
    }
    // The union, the offset, the rotated copy and the new extrusion.
    EXPECT_GE(compared, 4);
}

}  // namespace
