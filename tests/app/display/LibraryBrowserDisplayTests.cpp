#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>
#include <fstream>
#include <memory>

#include "Library/LibraryBrowserPanel.hpp"
#include "Library/LibraryBrowserWindowController.hpp"
#include "Library/LibraryPreviewSceneView.hpp"
#include "LibraryBrowserResources.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/LibraryBrowserModel.hpp"
#include "Window/LibraryPreviewController.hpp"
#include "Window/WindowDocumentSession.hpp"
#include <unistd.h>

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// Serves core's main queue and Qt's events until `done` holds or the time is
// up. What the tests wait for takes up to a few seconds (a scan, a preview's
// Python run) and their faults never come, so one far bound serves them all.
bool serveDisplayUntil(const std::function<bool()>& done, int milliseconds = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > milliseconds) return false;
        MainQueue::drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QTreeWidgetItem* factoryRow(QTreeWidget& list, const QString& name) {
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        auto* section = list.topLevelItem(i);
        for (int j = 0; j < section->childCount(); ++j) {
            if (section->child(j)->text(0).section('\n', 0, 0) == name) return section->child(j);
        }
    }
    return nullptr;
}

bool anyScanning(QTreeWidget& list) {
    for (int i = 0; i < list.topLevelItemCount(); ++i) {
        auto* section = list.topLevelItem(i);
        if (section->childCount() == 1 && section->child(0)->text(0) == "Scanning…") return true;
    }
    return false;
}

bool libraryWidgetShown(QWidget* widget) { return widget && widget->isVisible(); }

}  // namespace

// A user's road through the browser on screen: the standard modules listed
// and scanned, a search, a factory with one value changed, its preview drawn,
// a stale notice, Insert, and the same window shown again.
TEST(LibraryBrowserDisplayTest, AUserFindsPreviewsAndInsertsTheScrewBoss) {
    const fs::path folder = fs::temp_directory_path() / ("brenmoor-library-display-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "parts.bmcad");
    const auto resources = makeLibraryBrowserResources(folder);
    const auto lookup = [resources] { return std::optional(resources); };
    const std::string script = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n";
    std::ofstream(folder / "parts.bmcad" / "main.py") << script;
    auto session = WindowDocumentSession::create(script, folder / "parts.bmcad", lookup);
    UserDefaults defaults(folder / "settings.json");

    LibraryBrowserWindowController browser(defaults, {lookup, folder / "custom"});
    std::vector<LibraryInsertionRequest> inserted;
    browser.show(folder / "parts.bmcad", session->scriptExecutor(),
                 [&](const LibraryInsertionRequest& request) { inserted.push_back(request); });
    auto* window = browser.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
    // With no kept frame and no window asking, it opens in the screen's
    // middle, whole on the screen: not at an edge, not half off it.
    const QRect area = window->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(window->geometry()));
    EXPECT_LE((window->geometry().center() - area.center()).manhattanLength(), 80);
    auto* list = window->findChild<QTreeWidget*>("libraryList");
    ASSERT_NE(list, nullptr);
    // "Scanning…" rows turn into factories.
    ASSERT_TRUE(serveDisplayUntil([&] { return list->topLevelItemCount() == 5 && !anyScanning(*list); }));
    EXPECT_NE(factoryRow(*list, "spur_gear"), nullptr);

    auto* search = window->findChild<QLineEdit*>("librarySearch");
    EXPECT_EQ(search->placeholderText(), "Search library…");
    QTest::keyClicks(search, "boss");
    ASSERT_TRUE(serveDisplayUntil([&] { return factoryRow(*list, "spur_gear") == nullptr; }));
    auto* row = factoryRow(*list, "screw_boss");
    ASSERT_NE(row, nullptr);
    list->scrollToItem(row);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(row).center());
    QLineEdit* height = nullptr;
    ASSERT_TRUE(serveDisplayUntil([&] { return (height = window->findChild<QLineEdit*>("parameter.height")); }));
    QTest::keyClicks(height, "12");

    auto* preview = window->findChild<QPushButton*>("previewButton");
    ASSERT_TRUE(serveDisplayUntil([&] { return preview->isEnabled(); }));
    QTest::mouseClick(preview, Qt::LeftButton);
    auto* running = window->findChild<QLabel*>("previewRunning");
    ASSERT_TRUE(serveDisplayUntil([&] { return libraryWidgetShown(running); }));
    EXPECT_EQ(running->text(), "Running preview…");
    auto& controller = *browser.previewController();
    ASSERT_TRUE(serveDisplayUntil([&] {
        return controller.phase().kind != LibraryPreviewController::PhaseKind::running;
    })) << controller.phase().message;
    ASSERT_EQ(controller.phase().kind, LibraryPreviewController::PhaseKind::ready) << controller.phase().message;

    // The part is drawn in the 240-pixel area: its pixels differ from the background.
    LibraryPreviewSceneView* view = nullptr;
    ASSERT_TRUE(
        serveDisplayUntil([&] { return (view = window->findChild<LibraryPreviewSceneView*>()) && view->isVisible(); }));
    EXPECT_EQ(view->height(), 240);
    EXPECT_TRUE(serveDisplayUntil([&] { return view->frameCount() > 0; }));
    const QImage image = view->grabFramebuffer();
    if (qEnvironmentVariableIsSet("LIBRARY_PREVIEW_SHOT")) image.save(qEnvironmentVariable("LIBRARY_PREVIEW_SHOT"));
    const QColor background = view->palette().color(QPalette::Window);
    int partPixels = 0;
    for (int y = 0; y < image.height(); y += 2) {
        for (int x = 0; x < image.width(); x += 2) {
            const QColor pixel = image.pixelColor(x, y);
            const int distance = std::abs(pixel.red() - background.red()) +
                                 std::abs(pixel.green() - background.green()) +
                                 std::abs(pixel.blue() - background.blue());
            partPixels += distance > 30;
        }
    }
    EXPECT_GT(partPixels, image.width() * image.height() / 4 / 50) << "of " << image.width() * image.height() / 4;

    // A changed value: the notice asks for another preview.
    auto* outer = window->findChild<QLineEdit*>("parameter.outer_diameter");
    QTest::keyClicks(outer, "9");
    auto* stale = window->findChild<QLabel*>("previewStale");
    ASSERT_TRUE(serveDisplayUntil([&] { return libraryWidgetShown(stale); }));
    EXPECT_EQ(stale->text(), "Parameters changed — Preview again");

    // Insert hands the typed arguments over and hides the window.
    const QRect frame = window->geometry();
    QTest::mouseClick(window->findChild<QPushButton*>("browserInsert"), Qt::LeftButton);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].library.name, "standard");
    EXPECT_EQ(inserted[0].factory.name, "screw_boss");
    EXPECT_EQ(inserted[0].arguments, (std::vector<LibraryFactoryArgument>{{"outer_diameter", "9"}, {"height", "12"}}));
    EXPECT_FALSE(window->isVisible());

    // Shown again: the same window at the same place, its modules listed at once.
    browser.show(folder / "parts.bmcad", session->scriptExecutor(), [](const LibraryInsertionRequest&) {});
    EXPECT_EQ(browser.window(), window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 30000));
    EXPECT_EQ(window->geometry().topLeft(), frame.topLeft());
    // The rows come from the kept scans: the model never starts a scan, however
    // long a loaded machine takes to refresh the list.
    bool scanned = false;
    const auto listed = serveDisplayUntil([&] {
        for (const auto& section : window->panel()->model().sections())
            scanned = scanned || window->panel()->model().isScanning(section.key);
        list = window->findChild<QTreeWidget*>("libraryList");
        return list && list->topLevelItemCount() == 5 && !anyScanning(*list);
    });
    EXPECT_TRUE(listed);
    EXPECT_FALSE(scanned);
    browser.forceClose();
    session.reset();
    serveDisplayUntil([] { return false; }, 100);
    fs::remove_all(folder);
}
