/*
 * Drives application windows through turning a design into a component and through exporting a
 * body under a chosen name, then checks the scripts that come out. Each test writes a script into
 * the fixture's folder, opens and runs it, and polls until the run is done before it acts. Edits
 * show up first in the command logger's script text, and the opened file follows only on a save,
 * so the tests read both and keep them apart. Volumes serve as the final proof that the geometry
 * survived the rewrite.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Document/DocumentSession.hpp"
#include "Panels/ComponentsPanel.hpp"
#include "Panels/ComponentsPanelWindowController.hpp"
#include "ScreenShots.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "SquareScript.hpp"
#include "UserPathWindowSteps.hpp"
#include "Window/WindowToolbarStrip.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
using namespace UserPathWindowSteps;

namespace make_component_user_path {

// A user's road to Make Component: the toolbar's Components button, a name
// typed under the list and the button pressed, in a window whose script runs.
class MakeComponentUserPathTest : public WindowApplicationTest {
protected:
    // The stream is a temporary, so it is flushed and closed at the end of its statement; the file
    // is complete before the path is handed to a window.
    std::filesystem::path writeScript(const char* name, const std::string& text) const {
        const auto path = folder_ / name;
        std::ofstream(path) << text;
        return path;
    }
    // A file that can't be opened yields an empty string rather than an error, which lets callers
    // poll for text in a file that is still being written.
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream file(path);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    // Meshes are asked for only once the executor has stopped, because && skips meshed when the
    // wait fails. A script that stopped with an error also counts as stopped, so the caller has to
    // look at lastError itself.
    static bool ranToEnd(const WindowDocumentSession& session) {
        return waitFor([&] { return !session.scriptExecutor()->isExecutingScript(); }) && meshed(session);
    }
    // The components window opened from the toolbar, "name" typed and Make
    // Component pressed.
    static void makeComponent(DocumentWindow& window, const QString& name) {
        // The helper returns void because ASSERT macros leave the function with a plain return.
        // Such a failure ends the helper, not the test that called it.
        auto* components = window.toolbar()->findChild<QToolButton*>("body.components");
        ASSERT_NE(components, nullptr);
        QTest::mouseClick(components, Qt::LeftButton);
        ASSERT_NE(window.componentsWindow(), nullptr);
        ComponentsPanel* panel = window.componentsWindow()->window()->panel();
        ASSERT_TRUE(panel->isVisible());
        QTest::keyClicks(panel->componentNameField(), name);
        ASSERT_TRUE(panel->makeComponentButton()->isEnabled());
        QTest::mouseClick(panel->makeComponentButton(), Qt::LeftButton);
        // The components window is expected to hide as soon as the button is pressed, with no
        // waiting, whether the action then succeeds or is refused: both tests that call this pass
        // through here.
        EXPECT_FALSE(window.componentsWindow()->window()->isVisible());
    }
};

TEST_F(MakeComponentUserPathTest, TheBoxBecomesAComponentFileAndTheScriptItsAssembly) {
    const auto script =
        writeScript("box.py", std::string(squareScript) + "body1 = cad.extrude(\"xy\", " + squareLoop + ", 10)\n");
    DocumentWindow* window = openAndRun(*application_, script);
    ASSERT_NE(window, nullptr);
    auto& session = *window->state()->session();
    ASSERT_TRUE(waitFor([&] { return session.runStatus() == WindowRunStatus::done; })) << session.statusText();
    ASSERT_TRUE(meshed(session));

    makeComponent(*window, "Wheel");
    // The component file is read straight after the click, so it has to be on disk by the time
    // makeComponent returns.
    const std::string module = readFile(folder_ / "Wheel.py");
    EXPECT_NE(module.find("cad.component(\"Wheel\")"), std::string::npos) << module;
    EXPECT_NE(module.find("cad.export(body1)"), std::string::npos) << module;
    const std::string assembly = session.documentSession().commandLogger()->scriptText();
    // Searching for both lines as one string also proves that the instance directly follows the
    // import.
    EXPECT_NE(assembly.find("import Wheel\nWheel_1 = cad.instance(\"Wheel\")"), std::string::npos) << assembly;
    EXPECT_EQ(readFile(script).find("import Wheel"), std::string::npos) << "the file waits for a save";

    // The assembly's run rebuilds the box as one instance of the component.
    ASSERT_TRUE(ranToEnd(session));
    // The optional is dereferenced only in the failure message, which is evaluated only when an
    // error is present.
    EXPECT_FALSE(session.scriptExecutor()->lastError()) << *session.scriptExecutor()->lastError();
    double volume = 0;
    for (const auto& body : session.design()->bodies().allBodies()) {
        // The sign of a mesh's volume depends on how its triangles are wound, so the magnitude is
        // summed; bodies without a mesh add nothing.
        if (body->mesh()) volume += std::fabs(ExactBodyMesher::signedVolume(*body->mesh()));
    }
    // The square covers 100 and is extruded by 10, giving 1000. Half a percent of slack accepts
    // 995 to 1005, while a lost or doubled box would give 0 or 2000.
    EXPECT_NEAR(volume, 1000, 1000 * 0.005);
    EXPECT_FALSE(window->state()->editorState().actionErrorMessage());
}

TEST_F(MakeComponentUserPathTest, ASketchWithoutABodyIsRefusedInTheWindowsAlert) {
    const auto script = writeScript("outline.py", squareScript);
    DocumentWindow* window = openAndRun(*application_, script);
    ASSERT_NE(window, nullptr);
    auto& session = *window->state()->session();
    ASSERT_TRUE(waitFor([&] { return session.runStatus() == WindowRunStatus::done; })) << session.statusText();

    makeComponent(*window, "Outline");
    QMessageBox* alert = nullptr;
    // The alert is looked up by object name until it exists, and the assignment inside the lambda
    // keeps the pointer for the checks below.
    ASSERT_TRUE(waitFor([&] { return (alert = window->findChild<QMessageBox*>("actionFailedAlert")) != nullptr; }));
    EXPECT_EQ(alert->windowTitle(), "Action Failed");
    EXPECT_EQ(alert->text(), "Make Component: the design has no exportable body.");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Outline.py"));
    // A refusal must leave no trace: no component file, and a logged script equal to the one
    // opened, character for character.
    EXPECT_EQ(session.documentSession().commandLogger()->scriptText(), squareScript);
}

// A component file opened in its window: its first body selected, Component
// ▸ Export Selected Body…, the name "Wheel" typed into the alert; saved, the
// file placed by an assembly labels that body's part with the name.
TEST_F(MakeComponentUserPathTest, AComponentsBodyExportedUnderANameLabelsItsPartWherePlaced) {
    std::string component = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n"
                            "with cad.component(\"Rim\"):\n";
    // The component brings its own header lines, so the shared script is used only from its first
    // cad.with_sketch call on.
    const std::string square = std::string(squareScript).substr(std::string(squareScript).find("cad.with_sketch"));
    // Indents each line by four spaces to put it inside the with block. For "ab\ncd\n" the first
    // pass finds end = 2, copies three characters including the newline and goes on at 3. The text
    // must end in a newline: without one, find gives npos and start wraps round to 0.
    for (std::size_t start = 0; start < square.size();) {
        const std::size_t end = square.find('\n', start);
        component += "    " + square.substr(start, end - start + 1);
        start = end + 1;
    }
    // Two bodies of different height, 10 and 2, can be told apart by volume later. Only body2 is
    // exported here, which leaves body1 for the menu action.
    component += std::string("    body1 = cad.extrude(\"xy\", ") + squareLoop + ", 10)\n" +
                 "    body2 = cad.extrude(\"xy\", " + squareLoop + ", 2, offset=20)\n" + "    cad.export(body2)\n";
    const auto file = writeScript("Rim.py", component);
    DocumentWindow* window = openAndRun(*application_, file);
    ASSERT_NE(window, nullptr);
    auto& session = *window->state()->session();
    ASSERT_TRUE(waitFor([&] { return session.runStatus() == WindowRunStatus::done; })) << session.statusText();
    ASSERT_TRUE(meshed(session));
    ASSERT_TRUE(waitFor([&] { return session.documentSession().componentEdit().editing; }));

    // Toggling would deselect a body that is already selected, so the selection is emptied first.
    session.sceneModel()->clearBodySelection();
    session.sceneModel()->toggleBodySelection("body1");
    QAction* exportBody = nullptr;
    // The item's enabled state may lag behind the selection, so both its existence and its state
    // are polled before the trigger.
    ASSERT_TRUE(waitFor([&] {
        return (exportBody = window->menuBar()->findChild<QAction*>("component.exportBody")) && exportBody->isEnabled();
    }));
    exportBody->trigger();
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitFor([&] { return (alert = window->findChild<QMessageBox*>("exportBodyAlert")) != nullptr; }));
    EXPECT_EQ(alert->windowTitle(), "Export Body");
    auto* field = alert->findChild<QLineEdit*>("alertField");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "body1");
    // The field opens holding the body's own name; selecting it all makes the typed name replace
    // that text instead of being added to it.
    field->selectAll();
    QTest::keyClicks(field, "Wheel");
    saveScreenShot("component-export-name");
    QPushButton* confirm = nullptr;
    for (auto* candidate : alert->findChildren<QPushButton*>()) {
        if (candidate->text() == "Export") confirm = candidate;
    }
    ASSERT_NE(confirm, nullptr);
    QTest::mouseClick(confirm, Qt::LeftButton);
    // The leading four spaces matter: they place the export in the component's block.
    const std::string line = "    cad.export(body1, name=\"Wheel\")";
    const auto& logger = *session.documentSession().commandLogger();
    ASSERT_TRUE(waitFor([&] { return logger.scriptText().find(line) != std::string::npos; })) << logger.scriptText();
    // Inside the block, after the export that was there.
    EXPECT_NE(logger.scriptText().find("    cad.export(body2)\n" + line + "\n"), std::string::npos)
        << logger.scriptText();

    QAction* save = window->menuBar()->findChild<QAction*>("file.save");
    ASSERT_NE(save, nullptr);
    save->trigger();
    ASSERT_TRUE(waitFor([&] { return readFile(file).find(line) != std::string::npos; }));
    // Destroys the application before the file is rendered on its own. The window, session and
    // logger references above must not be used after this point.
    application_.reset();

    // Placed once by an assembly: the parts are the instance's name joined
    // to the export name, or to the body's own.
    const auto assembly = writeScript("wheel_assembly.py", "from brenmoorcad import *\ncad = ZurizireVEZ()\n"
                                                           "import Rim\nrim = cad.instance(\"Rim\")\n");
    std::map<std::string, double> parts;
    for (const auto& [name, volume] : renderedVolumes(assembly, folder_ / "assembly.3mf")) parts[name] = volume;
    // The count is checked first, then both names, so the at calls below can't throw. The prefix
    // is the assembly's variable rim, not the component's name Rim.
    ASSERT_EQ(parts.size(), 2u);
    ASSERT_TRUE(parts.contains("rim_Wheel"));
    ASSERT_TRUE(parts.contains("rim_body2"));
    EXPECT_NEAR(parts.at("rim_Wheel"), 1000, 1000 * 0.005);
    EXPECT_NEAR(parts.at("rim_body2"), 200, 200 * 0.005);
}

}  // namespace make_component_user_path
