/*
 * Drives the modal sheets that WindowActionSheets puts up over a plain parent widget, with a fake
 * platform behind the window state. A test first records a request in the shared state, through
 * SketchPlaneSheets or by setting prompts and panels directly, then calls refresh, which brings
 * the visible dialogs in line with that state. It then types and clicks as a user would and checks
 * both the dialog and the state. Closing works the other way round: the dialog clears its request,
 * and a later refresh finds nothing to show.
 */
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "Design/Design.hpp"
#include "FakeWindowPlatform.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/SketchPlaneSheets.hpp"
#include "Window/WindowActionSheets.hpp"
#include "Window/WindowDocumentSession.hpp"

using namespace brenmoor;

namespace {

class WindowActionSheetsWidgetTest : public ::testing::Test {
protected:
    // Tears down in reverse order of construction, since the sheets were built on both the window
    // and the state. The queue is drained last, after the three objects are gone, so it is left to
    // the next test already worked off.
    void TearDown() override {
        sheets_.reset();
        window_.reset();
        state_.reset();
        MainQueue::drain();
    }
    // A dialog that exists but is hidden counts as closed, so null means either case.
    QDialog* sheet(const char* name) const {
        auto* found = window_->findChild<QDialog*>(name);
        return found && found->isVisible() ? found : nullptr;
    }
    // Sends real key events instead of calling setText, so the field reacts as it does to a user;
    // the selection and Backspace first remove any prefilled text.
    static void typeInto(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClicks(field, text);
    }
    static void confirm(QDialog* dialog) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("confirmButton"), Qt::LeftButton);
    }

    // Members are initialised in declaration order, and the sheets' initialiser reads the other
    // two, so the sheets must stay last.
    std::shared_ptr<DocumentWindowState> state_ = DocumentWindowState::create(
        WindowDocumentSession::create("from brenmoorcad import *\ncad = ZurizireVEZ()\n", std::nullopt),
        std::make_shared<FakeWindowPlatform>());
    std::unique_ptr<QWidget> window_ = std::make_unique<QWidget>();
    std::unique_ptr<WindowActionSheets> sheets_ = std::make_unique<WindowActionSheets>(state_, window_.get());
};

TEST_F(WindowActionSheetsWidgetTest, TheCoordinateSheetKeepsARefusalAndClosesOnThePlane) {
    window_->show();
    SketchPlaneSheets(state_).startCoordinatePlaneCreation();
    sheets_->refresh();
    auto* dialog = sheet("coordinatePlaneSheet");
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->isModal());
    EXPECT_EQ(dialog->findChild<QLineEdit*>("planeNameField")->text(), "custom1");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("coordinate10")->text(), "10");

    // A decimal comma is refused: the sheet stays up after a refresh, shows the error and keeps
    // the text as typed for correction.
    typeInto(dialog->findChild<QLineEdit*>("coordinate11"), "1,5");
    confirm(dialog);
    sheets_->refresh();
    ASSERT_TRUE(sheet("coordinatePlaneSheet"));
    EXPECT_EQ(dialog->findChild<QLabel*>("sheetError")->text(), "Enter valid numbers for all coordinates.");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("coordinate11")->text(), "1,5");

    // Surrounding spaces and an exponent are accepted, so this entry lets the sheet close.
    typeInto(dialog->findChild<QLineEdit*>("coordinate11"), " 1e2 ");
    typeInto(dialog->findChild<QLineEdit*>("planeNameField"), "Side");
    confirm(dialog);
    sheets_->refresh();
    EXPECT_FALSE(sheet("coordinatePlaneSheet"));
    // The new plane is the last name in the reference system, and the typed "Side" is stored in
    // lower case.
    EXPECT_EQ(state_->session()->design()->referenceSystem().names().back(), "side");
}

TEST_F(WindowActionSheetsWidgetTest, ThePlaneNameHintFollowsTheTypingAndEscapeCancels) {
    window_->show();
    SketchPlaneSheets(state_).startPlaneCreation(
        {PointSelectionID::sketch(0, 1), PointSelectionID::sketch(0, 2), PointSelectionID::sketch(0, 3)});
    sheets_->refresh();
    auto* dialog = sheet("createPlaneNameSheet");
    ASSERT_TRUE(dialog);
    // The hint shows the script name derived from the text: capitals are lowered and the space
    // becomes an underscore.
    typeInto(dialog->findChild<QLineEdit*>("planeNameField"), "My Plane");
    sheets_->refresh();
    EXPECT_EQ(dialog->findChild<QLabel*>("nameHint")->text(),
              "Use letters, numbers, and underscores. Scripts will reference this as \"my_plane\".");
    // The sheet is as tall as its texts need: the hint's lines are not cut off.
    EXPECT_GE(dialog->height(), dialog->sizeHint().height());
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape clears the request and the picked points in the state itself, with no refresh in
    // between.
    EXPECT_FALSE(state_->panelRequests().createPlaneNameSheet);
    EXPECT_TRUE(state_->prompts().pendingCreatePlanePointIDs.empty());
}

TEST_F(WindowActionSheetsWidgetTest, EachSheetsTitleBarNamesTheSheet) {
    // One row per sheet: the dialog's object name, the steps that request it, and the title
    // expected.
    struct Case {
        const char* sheet;
        std::function<void(DocumentWindowState&)> open;
        QString title;
    };
    const std::vector<Case> cases = {
        {"createPlaneNameSheet",
         [](DocumentWindowState& state) {
             SketchPlaneSheets(state.shared_from_this())
                 .startPlaneCreation(
                     {PointSelectionID::sketch(0, 1), PointSelectionID::sketch(0, 2), PointSelectionID::sketch(0, 3)});
         },
         "Create Sketch Plane"},
        {"coordinatePlaneSheet",
         [](DocumentWindowState& state) { SketchPlaneSheets(state.shared_from_this()).startCoordinatePlaneCreation(); },
         "New Sketch from Coordinates"},
        {"colorSheet",
         [](DocumentWindowState& state) {
             // The sheet's title includes this body name, so the prompt is filled in before the
             // panel is requested.
             state.setPrompt(&WindowPrompts::colorPickerBodyName, std::optional<std::string>("body1"));
             state.setPanel(&DocumentWindowState::PanelRequests::colorPicker, true);
         },
         QString::fromUtf8("Body Color — body1")},
    };
    window_->show();
    // The rows share one state and one set of sheets, so each sheet is closed with Escape before
    // the next is requested.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sheet);
        c.open(*state_);
        sheets_->refresh();
        auto* dialog = sheet(c.sheet);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        QTest::keyClick(dialog, Qt::Key_Escape);
        sheets_->refresh();
        EXPECT_FALSE(sheet(c.sheet));
    }
}

TEST_F(WindowActionSheetsWidgetTest, TheColourSheetPicksAFinishAndApplyWithoutTheBodyOnlyCloses) {
    window_->show();
    state_->setPrompt(&WindowPrompts::colorPickerBodyName, std::optional<std::string>("body1"));
    state_->setPanel(&DocumentWindowState::PanelRequests::colorPicker, true);
    sheets_->refresh();
    auto* dialog = sheet("colorSheet");
    ASSERT_TRUE(dialog);
    auto* finishes = dialog->findChild<QButtonGroup*>("finishPicker");
    EXPECT_EQ(finishes->checkedButton()->text(), "Glossy");
    // The group's button ids are the BodyFinish values, so a finish is found by its number, not by
    // its caption.
    QTest::mouseClick(finishes->button(static_cast<int>(BodyFinish::glass)), Qt::LeftButton);
    // The choice reaches the state on the click, before Apply is pressed.
    EXPECT_EQ(state_->prompts().pickedFinish, BodyFinish::glass);
    // "Apply" for a body that is not there only closes the sheet.
    confirm(dialog);
    EXPECT_FALSE(state_->panelRequests().colorPicker);
    sheets_->refresh();
    EXPECT_FALSE(sheet("colorSheet"));
}

}  // namespace
