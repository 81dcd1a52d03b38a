/*
 * Drives the library browser's widgets with simulated clicks and keys: the preview pane, the sheet
 * that inserts a factory from one file, and the browser window with its controller. The fixture
 * gives a test its own temporary folder, settings and library resources, which reach the
 * controllers and the script executor through a lookup function. Scripts, scans and previews
 * finish asynchronously, so a test starts the work, waits with a bound until a widget or the model
 * shows the outcome, and then checks the rest.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <memory>
#include <optional>

#include "Commands/CADScriptExecutor.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Library/LibraryBrowserPanel.hpp"
#include "Library/LibraryBrowserWindowController.hpp"
#include "Library/LibraryPreviewPane.hpp"
#include "Library/StandaloneFactoryInsertSheet.hpp"
#include "LibraryBrowserFixtures.hpp"
#include "LibraryBrowserResources.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/SketchModel.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/LibraryBrowserModel.hpp"
#include "Window/LibraryPreviewController.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

class LibraryBrowserWidgetTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
        application_ = std::make_unique<WindowApplication>(*defaults_);
        resources_ = makeLibraryBrowserResources(folder_);
    }
    void TearDown() override {
        // The application goes while its settings and the folder still exist; defaults_ is
        // destroyed later, with the fixture.
        application_.reset();
        TempFolderTest::TearDown();
    }
    std::function<std::optional<fs::path>()> resourceLookup() const {
        return [resources = resources_] { return std::optional(resources); };
    }
    // Finds a descendant by type and object name. A miss is recorded as a failure and null is
    // returned, so waits on widgets that may not exist yet call findChild directly instead.
    template <typename T>
    static T* child(QWidget& parent, const char* name) {
        auto* found = parent.findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // True when nothing between the widget and its window is hidden, even if the window itself is
    // not shown. Null counts as not visible, so a wait can pass a findChild result directly.
    static bool visibleIn(QWidget* widget) { return widget && widget->isVisibleTo(widget->window()); }

    std::optional<UserDefaults> defaults_;
    std::unique_ptr<WindowApplication> application_;
    fs::path resources_;
};

}  // namespace

// Takes one pane through its states in order: no request, held back by the document's script,
// idle, running, cancelled, failed and ready. Later steps rely on the state the earlier ones left.
TEST_F(LibraryBrowserWidgetTest, PreviewPaneTellsWhatThePreviewIsDoing) {
    auto controller = LibraryPreviewController::create({resourceLookup(), folder_ / "runs"});
    fs::create_directories(folder_ / "runs");
    LibraryPreviewPane pane(controller);
    pane.resize(400, 320);
    pane.show();
    auto* preview = child<QPushButton>(pane, "previewButton");
    auto* hint = child<QLabel>(pane, "previewHint");
    EXPECT_EQ(hint->text(), "Fill required parameters…");
    EXPECT_FALSE(preview->isEnabled());
    EXPECT_FALSE(visibleIn(child<QWidget>(pane, "previewArea")));

    // The document's script runs: no preview until it is done.
    auto design = Design::create();
    auto coordinator = BodyMeshGenerationCoordinator::create("test.document");
    auto sketchModel = SketchModel::create(design, nullptr, coordinator);
    auto document = CADScriptExecutor::create(design, sketchModel, coordinator, nullptr, resourceLookup());
    controller->setDocumentExecutor(document);
    pane.setRequest(LibraryBrowserFixtures::standardPreviewRequest("screw_boss"));
    // The script runs until the test has seen the hint (or for a minute).
    const fs::path go = folder_ / "go";
    // 6000 polls of 0.01 s make the minute, far longer than the 5 s allowed for the hint to
    // appear. Once the file exists the loop breaks and the script goes on to its end.
    document->executeScript("import os, time\nfor _ in range(6000):\n    if os.path.exists(r'" + go.string() +
                                "'): break\n    time.sleep(0.01)\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n",
                            true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hint->text() == "Wait for the document script…"; }, 5000));
    EXPECT_FALSE(preview->isEnabled());
    std::ofstream(go).close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hint->isVisibleTo(&pane); }, 20000));
    EXPECT_TRUE(preview->isEnabled());

    // Running: Cancel with its progress, and the area's progress text.
    QTest::mouseClick(preview, Qt::LeftButton);
    // The cancel button is looked up anew on each poll, as it may be null until the preview is
    // under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleIn(pane.findChild<QPushButton*>("previewCancelButton")); }, 20000));
    EXPECT_FALSE(visibleIn(preview));
    EXPECT_TRUE(visibleIn(child<QLabel>(pane, "previewRunning")));
    EXPECT_EQ(child<QLabel>(pane, "previewRunning")->text(), "Running preview…");
    QTest::mouseClick(child<QPushButton>(pane, "previewCancelButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleIn(preview); }, 20000));
    EXPECT_FALSE(visibleIn(child<QWidget>(pane, "previewArea")));

    // A failure of six lines shows four, and all of it on hover.
    const std::string message = "first\nsecond\nthird\nfourth\nfifth\nsixth";
    // The triple quotes keep the message's line breaks inside the Python string, so the exception
    // text really has several lines.
    LibraryBrowserFixtures::writeModule(
        folder_ / "custom" / "bad" / "loud.py", "def loud(cad):\n    raise ValueError('''" + message + "''')\n");
    LibraryPreviewRequest request;
    request.library = {"bad", folder_ / "custom" / "bad", false, {}};
    request.module.moduleName = "loud";
    request.factory.name = "loud";
    pane.setRequest(request);
    QTest::mouseClick(preview, Qt::LeftButton);
    auto* failure = child<QLabel>(pane, "previewFailure");
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleIn(failure); }, 20000));
    // Four lines hold three line breaks, while the raised text alone has five; the closing
    // ellipsis marks the cut.
    EXPECT_EQ(failure->text().count('\n'), 3);
    EXPECT_TRUE(failure->text().endsWith("…"));
    EXPECT_EQ(failure->toolTip().toStdString(), controller->phase().message);
    EXPECT_NE(failure->toolTip().toStdString().find("sixth"), std::string::npos);

    // Ready on a display without OpenGL 3.3 (the offscreen platform): the
    // 3D view's notice stands in place of the preview view.
    pane.setRequest(LibraryBrowserFixtures::standardPreviewRequest("screw_boss"));
    QTest::mouseClick(preview, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return controller->phase().kind == LibraryPreviewController::PhaseKind::ready; }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return visibleIn(pane.findChild<QLabel*>("previewNoView")); }, 20000));
    // The controller is detached from the document and reset while the pane, the document and the
    // folder still exist.
    controller->setDocumentExecutor(nullptr);
    controller->reset();
}

// Covers a file with one factory, with two and with none. A parameter without listed values gets a
// text field, one with a list gets a combo box.
TEST_F(LibraryBrowserWidgetTest, StandaloneSheetPicksAFactoryAndInsertsOnce) {
    using Parameter = LibraryFactoryParameter;
    const LibraryFactory bracket{"bracket", std::nullopt, {Parameter{"size", std::nullopt, std::nullopt}}};
    const LibraryFactory plate{
        "plate", std::nullopt, {Parameter{"shape", std::nullopt, std::vector<std::string>{R"("square")", "3"}}}};
    QWidget parent;
    parent.show();

    StandaloneFactoryInsertSheet single("My_Part", {"local", "My_Part", {}, {}, {bracket}}, {}, &parent);
    single.open();
    // With a single factory there is nothing to choose, so no picker is built. Insert stays
    // disabled while size is empty.
    EXPECT_EQ(single.findChild<QComboBox*>("factoryPicker"), nullptr);
    EXPECT_NE(single.findChild<QLineEdit*>("parameter.size"), nullptr);
    EXPECT_FALSE(child<QPushButton>(single, "sheetInsert")->isEnabled());
    single.reject();

    int inserts = 0;
    std::vector<LibraryFactoryArgument> handed;
    StandaloneFactoryInsertSheet sheet(
        "My_Part", {"local", "My_Part", {}, {}, {bracket, plate}},
        [&](const LibraryFactory&, const std::vector<LibraryFactoryArgument>& arguments) {
            ++inserts;
            handed = arguments;
        },
        &parent);
    sheet.open();
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_EQ(child<QLabel>(sheet, "sheetIntro")->text(), "“My_Part.py” will be copied into the project and imported.");
    QTest::keyClicks(child<QLineEdit>(sheet, "parameter.size"), "4");
    EXPECT_TRUE(child<QPushButton>(sheet, "sheetInsert")->isEnabled());
    // Choosing the second factory must replace the fields at once: the lookups below run without a
    // turn of the event loop, so an old field left as a child for later deletion would still be
    // found.
    child<QComboBox>(sheet, "factoryPicker")->setCurrentIndex(1);
    EXPECT_EQ(sheet.findChild<QLineEdit*>("parameter.size"), nullptr);
    EXPECT_EQ(child<QComboBox>(sheet, "parameter.shape")->currentText(), "square");
    QTest::mouseClick(child<QPushButton>(sheet, "sheetInsert"), Qt::LeftButton);
    EXPECT_EQ(inserts, 1);
    // The combo box shows square without quotes, yet the argument handed on is the quoted source
    // text. The 4 typed for the other factory is not carried over.
    EXPECT_EQ(handed, (std::vector<LibraryFactoryArgument>{{"shape", R"("square")"}}));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);

    StandaloneFactoryInsertSheet empty("helpers", {"local", "helpers", {}, {}, {}}, {}, &parent);
    empty.open();
    EXPECT_EQ(child<QLabel>(empty, "noFactory")->text(), "This file exposes no factory.");
    EXPECT_FALSE(child<QPushButton>(empty, "sheetInsert")->isEnabled());
}

// Hiding must keep the window object, its geometry and the scan results for the next show; the
// forced close at the end drops the window.
TEST_F(LibraryBrowserWidgetTest, InsertHidesTheWindowAndShowingItAgainKeepsItsPlace) {
    LibraryBrowserWindowController browser(*defaults_, {resourceLookup(), folder_ / "custom"});
    std::vector<LibraryInsertionRequest> inserted;
    browser.show(
        folder_ / "doc.bmcad", nullptr, [&](const LibraryInsertionRequest& request) { inserted.push_back(request); });
    auto* window = browser.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "Insert from Library");
    EXPECT_TRUE(window->isVisible());
    auto& model = window->panel()->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.scannedModules().contains("standard/screw_boss"); }, 20000));
    model.setSelection(FactoryRowID{"standard", "screw_boss", "screw_boss"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->findChild<QLineEdit*>("parameter.height") != nullptr; }, 20000));
    auto* height = window->findChild<QLineEdit*>("parameter.height");
    // The default appears as a placeholder, not as text, so typing 12 gives 12 and not 10.012.
    EXPECT_EQ(height->placeholderText(), "10.0");
    QTest::keyClicks(height, "12");
    window->move(40, 50);
    // Taken after the move, so the comparison at the second show covers position as well as size.
    const QRect frame = window->geometry();
    // At its own size every button lies whole inside the window.
    EXPECT_EQ(window->size(), QSize(700, 620));
    for (const char* name : {"browserInsert", "browserCancel", "previewButton"}) {
        auto* button = window->findChild<QPushButton*>(name);
        ASSERT_NE(button, nullptr) << name;
        // mapTo gives the button's corner in window coordinates, since its own position is
        // relative to its parent. A button cut off by even one pixel makes contains fail.
        EXPECT_TRUE(window->rect().contains(QRect(button->mapTo(window, QPoint()), button->size()))) << name;
    }
    QTest::mouseClick(window->findChild<QPushButton*>("browserInsert"), Qt::LeftButton);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].arguments, (std::vector<LibraryFactoryArgument>{{"height", "12"}}));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(defaults_->object(LibraryBrowserWindowController::frameKey).has_value());

    browser.show(folder_ / "doc.bmcad", nullptr, [](const LibraryInsertionRequest&) {});
    EXPECT_EQ(browser.window(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), frame);
    // Outcomes kept: the modules shown before need no scan.
    window->panel()->model().sectionShown("standard/screw_boss");
    // The check follows without a wait, so the module has to be among the results kept from the
    // first show.
    EXPECT_TRUE(window->panel()->model().scannedModules().contains("standard/screw_boss"));

    // Cancel hides too; closing shuts the preview down; a forced close forgets the window.
    QTest::mouseClick(window->findChild<QPushButton*>("browserCancel"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    browser.forceClose();
    EXPECT_EQ(browser.window(), nullptr);
}
