/*
 * Runs the window application and checks how a components window hangs on its document window:
 * made at the first show, brought back from the toolbar or the menus, and destroyed along with the
 * document window. Buttons and actions are found by object name, and the tests wait for the
 * toolbar to fill and for the destruction, as both need the event loop.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenuBar>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <optional>

#include "Panels/ComponentsPanelWindowController.hpp"
#include "Shell/WindowApplication.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/WindowToolbarStrip.hpp"
#include "WindowApplicationTest.hpp"

using namespace brenmoor;

namespace components_window_widget {

class ComponentsWindowWidgetTest : public WindowApplicationTest {
protected:
    static QAction* menuAction(DocumentWindow& window, const char* id) {
        return window.menuBar()->findChild<QAction*>(id);
    }
    // One id can name both a menu action and a toolbar button; the parent searched and the type
    // asked for tell them apart. Null as long as the toolbar has no such button.
    static QToolButton* toolbarButton(DocumentWindow& window, const char* id) {
        return window.toolbar()->findChild<QToolButton*>(id);
    }
    // Null stands for three cases: no controller yet, no window, or a hidden window.
    static QWidget* shownComponentsWindow(DocumentWindow& window) {
        auto* controller = window.componentsWindow();
        QWidget* shown = controller ? controller->window() : nullptr;
        return shown && shown->isVisible() ? shown : nullptr;
    }
    static int componentsWindows() {
        int count = 0;
        // Qt lists hidden top-level windows too, so a hidden duplicate would be counted.
        for (QWidget* top : QApplication::topLevelWidgets()) count += top->objectName() == "componentsWindow";
        return count;
    }
};

// The toolbar's Components button and both menu items show one components
// window per document window, hidden rather than closed, and gone with it.
TEST_F(ComponentsWindowWidgetTest, TheToolbarAndTheMenusShowTheDocumentsOneComponentsWindow) {
    DocumentWindow* window = application_->newDocument();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolbarButton(*window, "body.components") != nullptr; }, 20000));
    EXPECT_EQ(window->componentsWindow(), nullptr) << "made at the first show only";
    QTest::mouseClick(toolbarButton(*window, "body.components"), Qt::LeftButton);
    // A QPointer turns null when its widget is deleted, which is how hiding and destroying are
    // told apart below.
    QPointer<QWidget> shown = shownComponentsWindow(*window);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->windowTitle(), "Components");
    EXPECT_TRUE(shown->isWindow());

    for (const char* id : {"component.browse", "body.components"}) {
        SCOPED_TRACE(id);
        // Hidden again in each round, so that the action itself has to bring the window back.
        shown->close();
        ASSERT_FALSE(shown.isNull()) << "closing only hides it";
        EXPECT_FALSE(shown->isVisible());
        ASSERT_NE(menuAction(*window, id), nullptr);
        menuAction(*window, id)->trigger();
        EXPECT_EQ(shownComponentsWindow(*window), shown.data());
    }
    QTest::mouseClick(toolbarButton(*window, "body.components"), Qt::LeftButton);
    EXPECT_EQ(shownComponentsWindow(*window), shown.data());
    EXPECT_EQ(componentsWindows(), 1);

    DocumentWindow* other = application_->newDocument();
    ASSERT_TRUE(QTest::qWaitFor([&] { return toolbarButton(*other, "body.components") != nullptr; }, 20000));
    QTest::mouseClick(toolbarButton(*other, "body.components"), Qt::LeftButton);
    QWidget* otherShown = shownComponentsWindow(*other);
    ASSERT_NE(otherShown, nullptr);
    EXPECT_NE(otherShown, shown.data());
    EXPECT_EQ(componentsWindows(), 2);

    window->close();
    // The deletion may come after close returns, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown.isNull(); }, 20000));
    EXPECT_EQ(shownComponentsWindow(*other), otherShown);
}

}  // namespace components_window_widget
