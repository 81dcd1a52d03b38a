/*
 * Drives the components panel with simulated clicks and key presses in its window, over a document
 * whose script has already run, and checks what the list, the detail side, the design and the
 * settings hold afterwards. The fixture owns the document, the settings store and the names handed
 * over; each test makes its own window controller on top of them and reaches the panel through the
 * controller's window. Design changes reach the list by way of the main queue, so the tests serve
 * that queue before they look for changed rows.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <optional>
#include <string>
#include <vector>

#include "ComponentsDocument.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Panels/ComponentsPanel.hpp"
#include "Panels/ComponentsPanelWindowController.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "ScriptRunLoop.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/UserDefaults.hpp"

using namespace brenmoor;

namespace components_panel {

class ComponentsPanelWidgetTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Built here rather than with the fixture, because its path lies under folder_ and the
        // base has to be set up first.
        defaults_.emplace(folder_ / "settings.json");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can rely on a
        // session; TearDown still runs.
        ASSERT_TRUE(document_.run()) << document_.session->statusText();
    }
    void TearDown() override {
        // The session goes first and the queue is drained after it, so work still queued runs
        // before the base is torn down. The controllers are locals of the test bodies and are gone
        // by now.
        document_.session.reset();
        MainQueue::drain();
        TempFolderTest::TearDown();
    }
    const WindowDocumentSession& session() const { return *document_.session; }
    void show(ComponentsPanelWindowController& controller) {
        // The callback holds this and writes to made_, so a controller must not outlive the
        // fixture.
        controller.show(session().design(), session().sceneModel(), session().scriptExecutor(),
                        [this](const std::string& name) { made_.push_back(name); });
    }
    // Row rectangles are in viewport coordinates, so the click goes to the viewport, and the row
    // is scrolled into view first because a point outside it would miss. The ASSERT leaves only
    // this helper: for a null item the click is skipped and the test goes on, marked as failed.
    static void click(QTreeWidget* list, QTreeWidgetItem* item) {
        ASSERT_TRUE(item);
        list->scrollToItem(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }
    static ComponentRowSelection component(const std::string& name) {
        return {ComponentRowSelection::Kind::component, name};
    }

    ComponentsDocument document_;
    std::optional<UserDefaults> defaults_;
    std::vector<std::string> made_;
};

// The design announces every solve and every drag step: while what the list
// shows stays the same, its rows stay (and with them its scroll position),
// and the mirror plane picker keeps its choice.
TEST_F(ComponentsPanelWidgetTest, ADesignChangeThatListsNothingNewKeepsTheRows) {
    ComponentsPanelWindowController controller(*defaults_);
    show(controller);
    ComponentsPanel& panel = *controller.window()->panel();
    const ComponentRowSelection instanceA{ComponentRowSelection::Kind::instance, "a"};
    QTreeWidgetItem* row = panel.row(instanceA);
    ASSERT_TRUE(row);
    panel.mirrorPlanePicker()->setCurrentIndex(1);
    const QString chosen = panel.mirrorPlanePicker()->currentText();

    Point3D::create(session().design(), 1, 2, 3);
    session().design()->announceValueChanges();
    MainQueue::drain();
    // Compares addresses, not texts: a rebuilt row could read the same and still be another item.
    EXPECT_EQ(panel.row(instanceA), row);
    EXPECT_EQ(panel.mirrorPlanePicker()->currentText(), chosen);

    session().design()->bodies().removeBody(std::string("a"));
    MainQueue::drain();
    // Only looks the row up again; the old pointer must not be followed, since its item may be
    // gone with the instance.
    EXPECT_EQ(panel.row(instanceA), nullptr) << "a change of what is listed still shows";
}

TEST_F(ComponentsPanelWidgetTest, ClickingRowsShowsTheirDetailAndPlaceAddsAnInstanceToTheList) {
    ComponentsPanelWindowController controller(*defaults_);
    show(controller);
    ComponentsPanel& panel = *controller.window()->panel();
    QTreeWidget* list = panel.list();
    EXPECT_EQ(panel.detail()->currentWidget(), panel.emptyStateLabel());
    EXPECT_FALSE(panel.placeButton()->isEnabled());
    ASSERT_EQ(list->topLevelItemCount(), 2) << "Components and Instances";
    EXPECT_EQ(list->topLevelItem(0)->child(0)->text(0), "Bracket\n1 body · 0 point · 1 instance(s)");
    EXPECT_EQ(list->topLevelItem(0)->child(1)->text(0), "peg\n1 body · 2 point · 2 instance(s)");
    EXPECT_EQ(list->topLevelItem(1)->child(0)->text(0), "a\npeg · move\nanchors: base, tip");
    // An unsaved document offers only the hint.
    EXPECT_TRUE(panel.saveFirstLabel()->isVisible());
    EXPECT_FALSE(panel.componentNameField()->isVisible());

    click(list, panel.row({ComponentRowSelection::Kind::instance, "b"}));
    // Selecting an instance row also selects its body in the scene.
    EXPECT_EQ(session().sceneModel()->selectedBodyNames(), std::vector<std::string>{"b"});
    EXPECT_EQ(panel.instanceTitle()->text(), "b");
    EXPECT_EQ(panel.instancePlacement()->text(), "Placement: rotate");
    EXPECT_FALSE(panel.placeButton()->isEnabled());

    click(list, panel.row(component("Bracket")));
    EXPECT_EQ(panel.componentTitle()->text(), "Bracket");
    ASSERT_TRUE(panel.placeButton()->isEnabled());
    EXPECT_FALSE(panel.field("s")->isVisible());
    QTest::mouseClick(panel.toggle("scale"), Qt::LeftButton);
    EXPECT_TRUE(panel.field("s")->isVisible());
    // Typed without selecting first, so the digit goes behind the 1 already there. In tx the old
    // text is selected, so 5 replaces it.
    QTest::keyClicks(panel.field("s"), "2");  // "12"
    panel.field("tx")->selectAll();
    QTest::keyClicks(panel.field("tx"), "5");
    QTest::mouseClick(panel.placeButton(), Qt::LeftButton);
    const auto& instances = session().design()->bodies().componentInstances();
    // The list showed one instance of Bracket and two of peg; the placed one makes four.
    ASSERT_EQ(instances.size(), 4u);
    // The summary names only the steps in use: scale from the toggle and move from tx = 5, with no
    // rotate.
    EXPECT_EQ(ComponentsPanelModel::placementSummary(instances.back()->specs), "scale+move");
    // The instance is in the design at once, but its row appears only after the main queue has
    // been served.
    ASSERT_TRUE(serveMainQueueUntil([&] {
        return panel.row({ComponentRowSelection::Kind::instance, instances.back()->name()}) != nullptr;
    }));
    EXPECT_EQ(panel.row(component("Bracket"))->text(0), "Bracket\n1 body · 0 point · 2 instance(s)");
    EXPECT_TRUE(panel.row(component("Bracket"))->isSelected()) << "the selection stays across the refresh";
    EXPECT_EQ(panel.field("tx")->text(), "5");

    // Choosing the other component resets the placement.
    click(list, panel.row(component("peg")));
    EXPECT_FALSE(panel.toggle("scale")->isChecked());
    EXPECT_EQ(panel.field("tx")->text(), "0");
}

TEST_F(ComponentsPanelWidgetTest, MakeComponentHandsTheNameOverAndHidesTheWindow) {
    // Must come before show: with a working directory the panel offers the name field that an
    // unsaved document keeps hidden.
    session().design()->setWorkingDirectory(folder_);
    ComponentsPanelWindowController controller(*defaults_);
    show(controller);
    ComponentsPanel& panel = *controller.window()->panel();
    ASSERT_TRUE(panel.componentNameField()->isVisible());
    EXPECT_FALSE(panel.makeComponentButton()->isEnabled());
    QTest::keyClicks(panel.componentNameField(), "  ");
    EXPECT_FALSE(panel.makeComponentButton()->isEnabled());
    QTest::keyClicks(panel.componentNameField(), "gear ");
    QTest::mouseClick(panel.makeComponentButton(), Qt::LeftButton);
    // The button ignores blanks when it decides whether there is a name, but the text is handed
    // over as typed, with the two spaces in front and the one behind.
    EXPECT_EQ(made_, std::vector<std::string>{"  gear "});
    EXPECT_EQ(panel.componentNameField()->text(), "");
    EXPECT_FALSE(controller.window()->isVisible());
}

TEST_F(ComponentsPanelWidgetTest, OneWindowThatHidesOnCloseAndKeepsItsFrameAcrossARestart) {
    // Larger than the minimum of 700 by 480 tested below, so this size can come back unclamped.
    const QRect moved(120, 90, 820, 600);
    {
        ComponentsPanelWindowController controller(*defaults_);
        show(controller);
        ComponentsPanelWindow* window = controller.window();
        EXPECT_EQ(window->windowTitle(), "Components");
        EXPECT_EQ(window->size(), QSize(760, 560)) << "first show without a saved frame";
        // Kept for its address only; after the next show the panel has to be asked for again.
        ComponentsPanel* first = window->panel();
        show(controller);
        EXPECT_EQ(controller.window(), window) << "showing twice makes one window";
        EXPECT_NE(window->panel(), first) << "with a new panel";

        window->setGeometry(moved);
        QTest::mouseClick(window->panel()->closeButton(), Qt::LeftButton);
        EXPECT_FALSE(window->isVisible()) << "Close hides";
        show(controller);
        EXPECT_EQ(controller.window(), window);
        EXPECT_TRUE(window->isVisible());
        window->close();
        EXPECT_FALSE(window->isVisible());
        show(controller);
        EXPECT_EQ(controller.window(), window) << "the closed window comes back";
        window->resize(10, 10);
        EXPECT_GE(window->width(), 700);
        EXPECT_GE(window->height(), 480);
        // Undoes the tiny resize, so that the frame in force at forceClose is the one expected
        // after the restart.
        window->setGeometry(moved);
        controller.forceClose();
        EXPECT_EQ(controller.window(), nullptr);
        // A second call finds no window and must do nothing.
        controller.forceClose();
    }
    // The frame survives the program: a new controller over the same settings.
    UserDefaults reread(folder_ / "settings.json");
    ComponentsPanelWindowController controller(reread);
    show(controller);
    EXPECT_EQ(controller.window()->geometry(), moved);
}

}  // namespace components_panel
