#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Document/DocumentSession.hpp"
#include "Panels/ComponentsPanel.hpp"
#include "Panels/ComponentsPanelWindowController.hpp"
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
    std::filesystem::path writeScript(const char* name, const std::string& text) const {
        const auto path = folder_ / name;
        std::ofstream(path) << text;
        return path;
    }
    static std::string readFile(const std::filesystem::path& path) {
        std::ifstream file(path);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static bool ranToEnd(const WindowDocumentSession& session) {
        return waitFor([&] { return !session.scriptExecutor()->isExecutingScript(); }) && meshed(session);
    }
    // The components window opened from the toolbar, "name" typed and Make
    // Component pressed.
    static void makeComponent(DocumentWindow& window, const QString& name) {
        auto* components = window.toolbar()->findChild<QToolButton*>("body.components");
        ASSERT_NE(components, nullptr);
        QTest::mouseClick(components, Qt::LeftButton);
        ASSERT_NE(window.componentsWindow(), nullptr);
        ComponentsPanel* panel = window.componentsWindow()->window()->panel();
        ASSERT_TRUE(panel->isVisible());
        QTest::keyClicks(panel->componentNameField(), name);
        ASSERT_TRUE(panel->makeComponentButton()->isEnabled());
        QTest::mouseClick(panel->makeComponentButton(), Qt::LeftButton);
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
    const std::string module = readFile(folder_ / "Wheel.py");
    EXPECT_NE(module.find("cad.component(\"Wheel\")"), std::string::npos) << module;
    EXPECT_NE(module.find("cad.export(body1)"), std::string::npos) << module;
    const std::string assembly = session.documentSession().commandLogger()->scriptText();
    EXPECT_NE(assembly.find("import Wheel\nWheel_1 = cad.instance(\"Wheel\")"), std::string::npos) << assembly;
    EXPECT_EQ(readFile(script).find("import Wheel"), std::string::npos) << "the file waits for a save";

    // The assembly's run rebuilds the box as one instance of the component.
    ASSERT_TRUE(ranToEnd(session));
    EXPECT_FALSE(session.scriptExecutor()->lastError()) << *session.scriptExecutor()->lastError();
    double volume = 0;
    for (const auto& body : session.design()->allBodies()) {
        if (body->mesh()) volume += std::fabs(ExactBodyMesher::signedVolume(*body->mesh()));
    }
    EXPECT_NEAR(volume, 1000, 1000 * 0.005);
    EXPECT_FALSE(session.sketchModel()->actionErrorMessage());
}

TEST_F(MakeComponentUserPathTest, ASketchWithoutABodyIsRefusedInTheWindowsAlert) {
    const auto script = writeScript("outline.py", squareScript);
    DocumentWindow* window = openAndRun(*application_, script);
    ASSERT_NE(window, nullptr);
    auto& session = *window->state()->session();
    ASSERT_TRUE(waitFor([&] { return session.runStatus() == WindowRunStatus::done; })) << session.statusText();

    makeComponent(*window, "Outline");
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(waitFor([&] { return (alert = window->findChild<QMessageBox*>("actionFailedAlert")) != nullptr; }));
    EXPECT_EQ(alert->windowTitle(), "Action Failed");
    EXPECT_EQ(alert->text(), "Make Component: the design has no exportable body.");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Outline.py"));
    EXPECT_EQ(session.documentSession().commandLogger()->scriptText(), squareScript);
}

}  // namespace make_component_user_path
