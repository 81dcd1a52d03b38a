#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <string>

#include "Commands/CADCommandLogger.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Document/DocumentSession.hpp"
#include "Library/LibraryBrowserWindowController.hpp"
#include "MouseDrag.hpp"
#include "Panels/ExtrusionPanel.hpp"
#include "ScreenShots.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "SketchCanvas/DimensionSheetDialog.hpp"
#include "SketchCanvas/SketchCanvasWidget.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "UserPathWindowSteps.hpp"
#include "Window/WindowToolbarStrip.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;
using namespace UserPathWindowSteps;
namespace fs = std::filesystem;

namespace first_part_user_path {

// A window manager for the walk, as on a desktop: openbox when it is
// installed and none runs yet, ended with the walk.
class WindowManager {
public:
    WindowManager() {
        if (running() || QStandardPaths::findExecutable("openbox").isEmpty()) return;
        process_.start("openbox", {"--sm-disable"});
        if (!process_.waitForStarted(20000)) return;
        waitFor([this] { return running(); }, 60000);
    }
    ~WindowManager() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(20000)) process_.kill();
        process_.waitForFinished(20000);
    }
    // A window manager may leave a window it has just mapped without the
    // focus (its rule against focus stealing): ask again until it is active.
    // The focus can only go to a window the server shows: under load the
    // manager may take seconds to map it, and a focus set before then fails.
    static bool activate(QWidget* window) {
        // A manager still settling in was seen to leave a map request
        // unanswered for good: the window is shown again until it is mapped.
        bool exposed = false;
        for (int attempt = 0; attempt < 6 && !exposed; ++attempt) {
            if (attempt > 0) {
                window->hide();
                window->show();
            }
            exposed = QTest::qWaitForWindowExposed(window, 10000);
        }
        if (!exposed) return false;
        for (int attempt = 0; attempt < 30; ++attempt) {
            window->raise();
            window->activateWindow();
            // The request goes through the window manager, which may refuse
            // it; past the first try the focus is set on the X server itself.
            if (attempt > 0) QProcess::execute("xdotool", {"windowfocus", QString::number(window->winId())});
            if (QTest::qWaitForWindowActive(window, 1000)) return true;
        }
        return false;
    }
    // What the server and the manager say of a window that never became
    // active, for the failure's message.
    std::string describe(QWidget* window) const {
        QProcess info;
        info.start("xwininfo", {"-id", QString::number(window->winId())});
        info.waitForFinished(20000);
        const auto state = QString(info.readAllStandardOutput()).section("Map State:", 1, 1).section('\n', 0, 0);
        return "window manager announced: " + std::string(running() ? "yes" : "no") +
               ", started here: " + std::string(process_.state() == QProcess::Running ? "running" : "not running") +
               ", exposed: " +
               std::string(window->windowHandle() && window->windowHandle()->isExposed() ? "yes" : "no") +
               ", map state:" + state.toStdString();
    }
    // A window manager has announced itself on the root window.
    static bool running() {
        QProcess xprop;
        xprop.start("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"});
        return xprop.waitForFinished(20000) && xprop.readAllStandardOutput().contains("window id");
    }

private:
    QProcess process_;
};

// A new user's first part, every step through the window's menus, toolbar,
// sheets and choosers: an untitled document, the XY sketch, a rectangle,
// Line Length 60 and 40 typed into the sheet with Return, an extrusion of
// 5, Save As, the library's screw boss inserted (the flat script becoming
// a project), Body ▸ Union, Export to 3MF. The saved project rendered
// headless holds the objects the window exported, at their volumes; its
// script ends with one newline and has no number with more than six
// decimals. A screenshot per step goes to BRENMOOR_SCREENSHOT_DIR.
class FirstPartUserPathTest : public WindowApplicationTest {
protected:
    static void screenshot(const char* name) { saveScreenShot(QString("first-part-") + name); }
    static bool choose(DocumentWindow& window, const char* id) {
        QAction* action = nullptr;
        if (!waitFor([&] { return (action = window.menuBar()->findChild<QAction*>(id)) && action->isEnabled(); }))
            return false;
        action->trigger();
        return true;
    }
    static QToolButton* toolbarButton(DocumentWindow& window, const char* id) {
        return window.toolbar()->findChild<QToolButton*>(id);
    }
    static bool clickToolbar(DocumentWindow& window, const char* id) {
        QToolButton* button = nullptr;
        if (!waitFor([&] { return (button = toolbarButton(window, id)) && button->isEnabled(); })) return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }
    static QAbstractButton* button(QWidget& parent, const QString& text) {
        for (auto* candidate : parent.findChildren<QAbstractButton*>()) {
            if (candidate->text() == text && candidate->isVisible()) return candidate;
        }
        return nullptr;
    }
    // The next file chooser that opens is answered with the path typed into it.
    void answerNextChooser(const fs::path& path, const char* shot) {
        auto* timer = new QTimer(application_.get());
        timer->setInterval(50);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, path, shot] {
            auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!chooser || !chooser->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            auto* field = chooser->findChild<QLineEdit*>("fileNameEdit");
            // The whole path pasted in: typed, it would open the folder
            // completer's list, which takes the Return.
            if (field) field->setText(QString::fromStdString(path.string()));
            screenshot(shot);
            QTest::keyClick(field ? static_cast<QWidget*>(field) : chooser, Qt::Key_Return);
        });
        timer->start();
    }
    static DimensionSheetDialog* openSheet() {
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* sheet = qobject_cast<DimensionSheetDialog*>(widget);
            if (sheet && sheet->isVisible()) return sheet;
        }
        return nullptr;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream file(path);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    static double length(const Line2D& line) { return (line.point2->p - line.point1->p).norm(); }
};

// The rectangle's line that runs along the axis, lowest or leftmost.
std::shared_ptr<Line2D> sideOf(const SketchModel& model, bool horizontal) {
    std::shared_ptr<Line2D> found;
    const int along = horizontal ? 0 : 1;
    const auto across = [&](const Line2D& line) { return line.point1->p[1 - along] + line.point2->p[1 - along]; };
    for (const auto& line : model.lines()) {
        const auto d = line->point2->p - line->point1->p;
        if (std::abs(d[1 - along]) > 1e-6 * std::abs(d[along])) continue;
        if (!found || across(*line) < across(*found)) found = line;
    }
    return found;
}

TEST_F(FirstPartUserPathTest, AnUntitledPlateWithALibraryBossRendersAsTheWindowExportedIt) {
    WindowManager manager;
    DocumentWindow* window = application_->newDocument();
    window->show();
    ASSERT_TRUE(WindowManager::activate(window)) << manager.describe(window);
    auto* session = window->state()->session().get();
    auto model = session->sketchModel();
    ASSERT_TRUE(waitFor([&] {
        return session->runStatus() != WindowRunStatus::idle && session->runStatus() != WindowRunStatus::running &&
               !model->isBusy();
    }));
    screenshot("01-untitled");

    // Sketch ▸ XY, the rectangle tool, one drag.
    ASSERT_TRUE(choose(*window, "sketch.plane.0"));
    auto* canvas = window->findChild<SketchCanvasWidget*>("sketchCanvas");
    ASSERT_NE(canvas, nullptr);
    auto& editor = window->state()->editorState();
    ASSERT_TRUE(waitFor([&] { return window->state()->isInSketchMode() && editor.hasPerformedInitialCentering(); }));
    ASSERT_TRUE(clickToolbar(*window, "tool.drawRect"));
    const QPoint c = canvas->rect().center();
    displaytest::dragAcross(canvas, c + QPoint(-150, -100), c + QPoint(150, 100));
    ASSERT_TRUE(waitFor([&] { return !model->isBusy() && model->lines().size() == 4; }));
    screenshot("02-rectangle");

    // The select tool; a click on a side, Dimension ▸ Line Length, the value
    // typed into the sheet and Return.
    ASSERT_TRUE(clickToolbar(*window, "tool.select"));
    const auto dimension = [&](bool horizontal, const char* value, const char* shot) {
        const auto side = sideOf(*model, horizontal);
        ASSERT_NE(side, nullptr);
        const Point2 middle = editor.transform().applySketchToScreen((side->point1->p + side->point2->p) / 2);
        editor.clearSelection();
        // The view's screen points have y up, the widget's y down.
        const QPoint pixel(int(std::lround(middle.x())), canvas->height() - int(std::lround(middle.y())));
        // A press while the sketch solves or finds its areas is not taken.
        ASSERT_TRUE(waitFor([&] { return !model->isBusy(); }));
        QTest::mouseMove(canvas, pixel);
        QTest::mouseClick(canvas, Qt::LeftButton, {}, pixel);
        ASSERT_TRUE(waitFor([&] { return editor.selectionOrder().size() == 1 && editor.selectionOrder()[0] == side; }))
            << editor.selectionOrder().size() << " selected after a click at " << pixel.x() << ", " << pixel.y();
        ASSERT_TRUE(choose(*window, "dimension.lineLength"));
        DimensionSheetDialog* sheet = nullptr;
        ASSERT_TRUE(waitFor([&] { return (sheet = openSheet()) != nullptr; }));
        auto* field = sheet->findChild<QLineEdit*>("valueField");
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
        QTest::keyClicks(field, value);
        screenshot(shot);
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return !model->isBusy() && std::abs(length(*side) - std::stod(value)) < 1e-6; }));
    };
    dimension(true, "60", "03-length-60");
    dimension(false, "40", "04-length-40");

    // The area picked, Extrude / Revolve with 5 and Return, back to 3D.
    ASSERT_TRUE(waitFor([&] { return model->areas().size() == 1; }));
    editor.clearSelection();
    editor.toggleSelection(model->areas()[0]);
    window->state()->didChange.markChanged();
    ASSERT_TRUE(clickToolbar(*window, "sketch.extrudeRevolve"));
    ExtrusionPanel* panel = nullptr;
    ASSERT_TRUE(waitFor([&] { return (panel = window->findChild<ExtrusionPanel*>()) && panel->isVisible(); }));
    panel->distanceField()->selectAll();
    QTest::keyClicks(panel->distanceField(), "5");
    QTest::keyClick(panel->distanceField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return session->design()->bodies().allBodies().size() == 1; }));
    ASSERT_TRUE(meshed(*session));
    ASSERT_TRUE(clickToolbar(*window, "sketch.returnTo3D"));
    ASSERT_TRUE(waitFor([&] { return !window->state()->isInSketchMode(); }));
    screenshot("05-extruded");

    // File ▸ Save As… plate.py.
    const fs::path flat = folder_ / "plate.py";
    answerNextChooser(flat, "06-save-as");
    ASSERT_TRUE(choose(*window, "file.saveAs"));
    ASSERT_TRUE(waitFor([&] { return fs::exists(flat) && !session->isModified(); }));

    // Component ▸ Insert from Library…: the screw boss; Convert, plate.bmcad.
    ASSERT_TRUE(choose(*window, "component.insertFromLibrary"));
    QWidget* browser = window->libraryBrowser()->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(browser, 30000));
    auto* list = browser->findChild<QTreeWidget*>("libraryList");
    ASSERT_NE(list, nullptr);
    QTreeWidgetItem* row = nullptr;
    ASSERT_TRUE(waitFor([&] {
        row = nullptr;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            for (int j = 0; j < list->topLevelItem(i)->childCount(); ++j) {
                auto* child = list->topLevelItem(i)->child(j);
                if (child->text(0).section('\n', 0, 0) == "screw_boss") row = child;
            }
        }
        return row != nullptr;
    }));
    list->scrollToItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    QPushButton* insert = nullptr;
    ASSERT_TRUE(
        waitFor([&] { return (insert = browser->findChild<QPushButton*>("browserInsert")) && insert->isEnabled(); }));
    screenshot("07-library");
    QTest::mouseClick(insert, Qt::LeftButton);
    QMessageBox* question = nullptr;
    ASSERT_TRUE(waitFor([&] { return (question = window->findChild<QMessageBox*>("convertToBundleAlert")); }));
    const fs::path bundle = folder_ / "plate.bmcad";
    answerNextChooser(bundle, "08-convert");
    QTest::mouseClick(button(*question, "Convert"), Qt::LeftButton);
    QPointer<DocumentWindow> flatWindow = window;
    ASSERT_TRUE(waitFor([&] { return flatWindow.isNull() && application_->windows().size() == 1; }));
    window = application_->windows()[0];
    session = window->state()->session().get();
    ASSERT_TRUE(waitFor([&] {
        return session->runStatus() != WindowRunStatus::idle && session->runStatus() != WindowRunStatus::running;
    }));
    ASSERT_TRUE(meshed(*session));
    ASSERT_EQ(session->runStatus(), WindowRunStatus::done) << session->statusText();
    ASSERT_EQ(session->design()->bodies().allBodies().size(), 2u);
    screenshot("09-project");

    // Both bodies selected, Body ▸ Union.
    auto& scene = *session->sceneModel();
    scene.clearBodySelection();
    for (const auto& body : session->design()->bodies().allBodies()) scene.toggleBodySelection(body->name());
    ASSERT_TRUE(choose(*window, "body.boolean.union"));
    std::string unionName;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& line : session->documentSession().commandLogger()->commands()) {
            if (line.find(" = cad.bool_union(") != std::string::npos) unionName = line.substr(0, line.find(" = "));
        }
        return !unionName.empty();
    }));
    ASSERT_TRUE(meshed(*session));
    screenshot("10-union");

    // Nothing selected, Body ▸ Export to 3MF… out.3mf: what the window
    // shows goes out, the union alone; File ▸ Save.
    scene.clearBodySelection();
    const fs::path exported = folder_ / "out.3mf";
    answerNextChooser(exported, "11-export");
    ASSERT_TRUE(choose(*window, "body.export"));
    ASSERT_TRUE(waitFor([&] { return fs::exists(exported); }));
    ASSERT_TRUE(choose(*window, "file.save"));
    ASSERT_TRUE(waitFor([&] { return !session->isModified(); }));
    screenshot("12-saved");
    const auto windowObjects = packageObjects(exported);
    ASSERT_EQ(windowObjects.size(), 1u);
    EXPECT_EQ(windowObjects[0].name, unionName);
    application_.reset();

    // The saved project, rendered headless: the same objects, the same volumes.
    const auto rendered = renderedVolumes(bundle, folder_ / "again.3mf");
    ASSERT_EQ(rendered.size(), windowObjects.size());
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        EXPECT_EQ(rendered[i].first, windowObjects[i].name);
        EXPECT_NEAR(rendered[i].second, windowObjects[i].volume, windowObjects[i].volume * 1e-4);
    }
    // The plate is 60 × 40 × 5; the boss adds to it.
    EXPECT_GT(windowObjects[0].volume, 60 * 40 * 5 * (1 - 1e-4));

    const std::string script = readFile(bundle / "main.py");
    ASSERT_FALSE(script.empty());
    EXPECT_TRUE(script.ends_with("\n") && !script.ends_with("\n\n")) << script;
    std::smatch longNumber;
    EXPECT_FALSE(std::regex_search(script, longNumber, std::regex(R"(\d\.\d{7,})"))) << longNumber.str() << "\n"
                                                                                     << script;
}

}  // namespace first_part_user_path
