#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QTest>
#include <fstream>
#include <memory>
#include <optional>

#include "Shell/WindowApplication.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"

using namespace brenmoor;

namespace {

class WindowWidgetTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
        restart();
    }
    void TearDown() override {
        application_.reset();
        TempFolderTest::TearDown();
    }
    void restart() {
        application_.reset();
        application_ = std::make_unique<WindowApplication>(*defaults_);
    }
    static QString sketchLabel(DocumentWindow& window) { return window.findChild<QLabel*>("sketchLabel")->text(); }
    static QAction* action(DocumentWindow& window, const char* id) { return window.menuBar()->findChild<QAction*>(id); }
    // Serves Qt's queue until the window shows the plane, or a second passes.
    static bool editing(DocumentWindow& window, const QString& text) {
        return QTest::qWaitFor([&] { return window.state()->isInSketchMode() && sketchLabel(window) == text; }, 1000);
    }
    static bool in3D(DocumentWindow& window) {
        return QTest::qWaitFor([&] { return !window.state()->isInSketchMode(); }, 1000);
    }

    std::optional<UserDefaults> defaults_;
    std::unique_ptr<WindowApplication> application_;
};

}  // namespace

TEST_F(WindowWidgetTest, MenuBarHoldsTheMenusInOrder) {
    DocumentWindow* window = application_->newDocument();
    QStringList titles;
    for (QAction* menu : window->menuBar()->actions()) titles << menu->text();
    EXPECT_EQ(titles, (QStringList{"&File", "&View", "&Sketch", "&Draw", "&Modify", "&Constrain", "&Dimension", "&Body",
                                   "&Component"}));
    EXPECT_EQ(action(*window, "sketch.plane.1")->text(), "YZ");
    EXPECT_EQ(action(*window, "sketch.plane.1")->shortcut(), QKeySequence("Ctrl+2"));
    EXPECT_EQ(action(*window, "file.quit")->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_FALSE(action(*window, "draw.line")->isEnabled());
    EXPECT_EQ(window->windowTitle(), "Untitled");
}

TEST_F(WindowWidgetTest, CtrlTwoEditsThePlaneOfItsOwnWindowOnly) {
    DocumentWindow* first = application_->newDocument();
    DocumentWindow* second = application_->newDocument();
    first->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(first));
    QTest::keyClick(first, Qt::Key_2, Qt::ControlModifier);
    EXPECT_TRUE(editing(*first, "Editing: YZ Plane"));
    EXPECT_FALSE(second->state()->isInSketchMode());
    EXPECT_TRUE(QTest::qWaitFor([&] { return action(*first, "sketch.returnTo3D")->isEnabled(); }, 1000));
    EXPECT_FALSE(action(*second, "sketch.returnTo3D")->isEnabled());
    action(*first, "sketch.returnTo3D")->trigger();
    EXPECT_TRUE(in3D(*first));
}

TEST_F(WindowWidgetTest, WindowAndPanesKeepTheirMinimumSizes) {
    DocumentWindow* window = application_->newDocument();
    EXPECT_EQ(window->minimumSize(), QSize(700, 500));
    window->resize(100, 100);
    EXPECT_GE(window->width(), 700);
    auto* splitter = window->findChild<QSplitter*>();
    ASSERT_NE(splitter, nullptr);
    ASSERT_EQ(splitter->count(), 2);
    EXPECT_EQ(splitter->widget(0)->minimumWidth(), 160);
    EXPECT_EQ(splitter->widget(1)->minimumWidth(), 160);
    splitter->setSizes({10, 10000});
    EXPECT_GE(splitter->sizes()[0], 160);
}

TEST_F(WindowWidgetTest, FrameAndRecentDocumentsSurviveARestart) {
    const auto script = folder_ / "part.py";
    { std::ofstream(script) << "x = 1\n"; }
    DocumentWindow* window = application_->openDocument(script);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), "part.py");
    EXPECT_EQ(window->size(), QSize(1400, 900));
    // The same file by another path raises the open window.
    EXPECT_EQ(application_->openDocument(folder_ / "." / "part.py"), window);
    window->setGeometry(30, 40, 1000, 700);
    window->close();
    QTest::qWait(10);
    restart();
    DocumentWindow* next = application_->newDocument();
    EXPECT_EQ(next->geometry().size(), QSize(1000, 700));
    auto* recent = next->menuBar()->findChild<QMenu*>("file.openRecent");
    ASSERT_NE(recent, nullptr);
    ASSERT_FALSE(recent->actions().isEmpty());
    EXPECT_EQ(recent->actions().first()->text().toStdString(), std::filesystem::canonical(script).string());
}
