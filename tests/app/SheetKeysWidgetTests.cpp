// Every sheet of the window opens with its first field focused and its text
// selected, takes Return for its main action and Escape for Cancel.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Commands/CADScriptExecutor.hpp"
#include "ComponentLibrary/LibraryInsertionRequest.hpp"
#include "Design/Bodies/Body.hpp"
#include "Design/Design.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Shell/WindowApplication.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchView/SketchEditorState.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Window/DocumentWindow.hpp"
#include "Window/DocumentWindowState.hpp"
#include "Window/PendingStandaloneFactory.hpp"
#include "Window/SketchPlaneSheets.hpp"
#include "Window/WindowAlerts.hpp"
#include "Window/WindowDocumentSession.hpp"

using namespace brenmoor;

namespace {

// A corner of two lines on XY, as command text.
const char* const kSheetsScript = "with_sketch(xy)\n"
                                  "a = point2d(0, 0)\nb = point2d(30, 0)\nc = point2d(0, 20)\n"
                                  "ab = line2d(a, b)\nac = line2d(a, c)\n";

// Fixture that gives each round of the test a real window over settings kept in the test's own
// folder. The settings, the application and the window depend on each other in that order, so they
// are built in it and taken down in reverse.
class SheetKeysWidgetTest : public TempFolderTest {
protected:
    void SetUp() override {
        // The base goes first, because the settings path below is built from its folder_.
        TempFolderTest::SetUp();
        defaults_.emplace(folder_ / "settings.json");
        // The application is built on *defaults_, so the optional must be filled by now.
        application_ = std::make_unique<WindowApplication>(*defaults_);
    }
    // The sheets leave the document modified: closing would ask, so the
    // window is deleted instead.
    void TearDown() override {
        // A null pointer here, when no window was opened, makes the delete a no-op.
        delete window_.data();
        // A null receiver means every object: whatever was handed to deleteLater goes now, while
        // the application it may refer to still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        application_.reset();
        TempFolderTest::TearDown();
    }

    // A window holding the sheets' script, replayed as command text (these
    // tests run no Python).
    DocumentWindow& openWindow() {
        // Each call replaces the window of the round before, so changes to its document can't leak
        // into the next round. On the first call there is nothing to delete.
        delete window_.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The window has no parent and window_ does not own it, so it lives until the next call or
        // TearDown deletes it.
        window_ = new DocumentWindow(*application_, "", std::nullopt);
        window_->show();
        auto& session = *window_->state()->session();
        // Stays empty until the run's callback fills it, which tells a run that has not ended from
        // one that ended in failure.
        std::optional<ScriptRunEnd> end;
        session.scriptExecutor()->execute(
            kSheetsScript, true, false, [&end](const ScriptRunEnd& runEnd) { end = runEnd; });
        // The end of the run alone is not enough: the model must also be neither busy nor
        // computing, or a case could start on a sketch that is still changing.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return end && !session.sketchModel()->isBusy() && !session.sketchModel()->isComputing(); }, 30000));
        // Testing end first keeps a timeout from reading an empty optional; the executor's last
        // error then goes into the message.
        EXPECT_TRUE(end && end->succeeded) << session.scriptExecutor()->lastError().value_or("");
        return *window_;
    }
    // The command text logged so far. Taken before and after a sheet, it shows what the sheet
    // added.
    std::string script() const { return window_->state()->session()->sketchModel()->commandLogger()->scriptText(); }
    // Finds a line by its variable name in the script, such as "ab", or gives null if no line of
    // the model has that name.
    std::shared_ptr<Element2D> line(const std::string& name) const {
        const auto model = window_->state()->session()->sketchModel();
        for (const auto& candidate : model->lines()) {
            if (model->commandLogger()->existingVariableName(*candidate) == name) return candidate;
        }
        return nullptr;
    }
    // The modal sheet on top of the window, once it shows.
    QDialog* shownSheet() const {
        // Filled inside the wait below and still null if no modal dialog shows within 5 seconds.
        // If several are visible at once, the last one in findChildren's order is kept.
        QDialog* found = nullptr;
        // The callers check what was found.
        (void)QTest::qWaitFor(
            [&] {
                for (QDialog* dialog : window_->findChildren<QDialog*>()) {
                    if (dialog->isVisible() && dialog->isModal()) found = dialog;
                }
                return found != nullptr;
            },
            5000);
        return found;
    }

    std::optional<UserDefaults> defaults_;
    std::unique_ptr<WindowApplication> application_;
    // Becomes null by itself when the window is destroyed, so deleting through it twice does no
    // harm.
    QPointer<DocumentWindow> window_;
};

// What a case opens and what tells its main action from its Cancel.
struct SheetCase {
    // Shown in the trace of a failure, together with the key that was pressed.
    const char* name;
    // Opens the sheet on a freshly run window.
    std::function<void(DocumentWindow&)> open;
    // The text the focused first field shows, all of it selected; nothing
    // for a sheet without a field.
    std::optional<QString> firstField;
    // Typed into the first field before Return.
    QString typed;
    // After the sheet closed: whether the main action ran (`pressed`: the
    // sheet's default button was pressed, or the sheet accepted).
    std::function<bool(DocumentWindow&, const std::string& scriptBefore, bool accepted)> mainActionRan;
};

// True only if the text is in the script now and was not there before, so a command already in the
// replayed script does not count as the sheet's work.
bool scriptGained(DocumentWindow& window, const std::string& before, const std::string& text) {
    const std::string now = window.state()->session()->sketchModel()->commandLogger()->scriptText();
    return now.find(text) != std::string::npos && before.find(text) == std::string::npos;
}

TEST_F(SheetKeysWidgetTest, EverySheetTakesReturnForItsActionAndEscapeForCancel) {
    // What the alerts' answers reach: recorded, so that no file is written.
    std::string answered;
    // Builds a fresh set for each window. The handlers write to the local `answered` by reference,
    // so they are only good while this test runs.
    const auto recordingHandlers = [&answered] {
        WindowAlertHandlers handlers;
        handlers.convertCarrying = [&answered](const LibraryInsertionRequest&) { answered = "convert"; };
        handlers.insertIntoFlatFile = [&answered](const LibraryInsertionRequest&) { answered = "flat"; };
        handlers.confirmExportBody = [&answered] { answered = "export body"; };
        handlers.confirmExportPoint = [&answered] { answered = "export point"; };
        return handlers;
    };
    using Panels = DocumentWindowState::PanelRequests;
    // Picks lines by their script names on the first sketch. Each name is toggled once, which
    // counts on a window that has just been opened with nothing selected.
    const auto select = [this](DocumentWindow& window, std::initializer_list<const char*> names) {
        window.state()->switchSketch(0);
        for (const char* name : names) window.state()->editorState().toggleSelection(line(name));
    };
    // A case proves its main action in one of three ways: by new script text or a new plane name,
    // by the answer recorded in `answered`, or by the accepted flag. Each check must also come out
    // false after Escape, as the loop below expects exactly that.
    const SheetCase cases[] = {
        {"Dimension ▸ Line Length",
         [&](DocumentWindow& window) {
             // Line ab runs from (0, 0) to (30, 0), hence the "30" expected in the field. Typing
             // 60 over it must log length=60.
             select(window, {"ab"});
             window.state()->setMenuDimensionKind(SketchDimensionKind::lineLength);
         },
         QString("30"), "60",
         [](DocumentWindow& window, const std::string& before, bool) {
             return scriptGained(window, before, "cad.length(line=ab, length=60)");
         }},
        {"Modify ▸ Fillet",
         [&](DocumentWindow& window) {
             // The two lines meet in point a, which gives the fillet its corner.
             select(window, {"ab", "ac"});
             window.state()->requestPanel(&Panels::fillet);
         },
         QString("5"), "2",
         [](DocumentWindow& window, const std::string& before, bool) {
             return scriptGained(window, before, "cad.fillet(ab, ac, radius=2)");
         }},
        {"Create Sketch Plane",
         [](DocumentWindow& window) {
             // a, b and c: the points after the plane's origin.
             SketchPlaneSheets(window.state())
                 .startPlaneCreation(
                     {PointSelectionID::sketch(0, 1), PointSelectionID::sketch(0, 2), PointSelectionID::sketch(0, 3)});
         },
         QString("custom1"), "",
         [](DocumentWindow& window, const std::string&, bool) {
             // Nothing is typed in this case, so the plane keeps its suggested name and the check
             // goes by the number of names instead.
             return window.state()->session()->design()->referenceSystem().names().size() == 4;
         }},
        {"New Sketch from Coordinates",
         [](DocumentWindow& window) { SketchPlaneSheets(window.state()).startCoordinatePlaneCreation(); },
         QString("custom1"), "side",
         [](DocumentWindow& window, const std::string&, bool) {
             // Looks at the last name only, so the new plane must be the one at the end of the
             // list.
             return window.state()->session()->design()->referenceSystem().names().back() == "side";
         }},
        {"Body Color",
         [](DocumentWindow& window) {
             window.state()->setPrompt(&WindowPrompts::colorPickerBodyName, std::optional<std::string>("ab"));
             window.state()->setPanel(&Panels::colorPicker, true);
         },
         std::nullopt, "", [](DocumentWindow&, const std::string&, bool pressed) { return pressed; }},
        {"Export Body",
         [](DocumentWindow& window) {
             // Set before the pending body name, as the first field is expected to show "box" as
             // soon as the sheet is up.
             window.state()->setPrompt(&WindowPrompts::exportFriendlyName, std::string("box"));
             window.state()->setPrompt(&WindowPrompts::pendingExportBodyName, std::optional<std::string>("box"));
         },
         QString("box"), "lid",
         [&answered](DocumentWindow& window, const std::string&, bool) {
             // Two things must hold: the handler was called, and the typed name reached the
             // prompts. "lid" alone also shows that typing replaced the selected "box" instead of
             // adding to it.
             return answered == "export body" && window.state()->prompts().exportFriendlyName == "lid";
         }},
        {"Export Point as Anchor",
         [](DocumentWindow& window) {
             // An empty name still means a field that must have the focus; only a case with no
             // firstField at all skips that check.
             window.state()->setPrompt(&WindowPrompts::exportPointAnchorName, std::string());
             window.state()->setPrompt(
                 &WindowPrompts::pendingExportPointVariable, std::optional<std::string>("box_v0"));
         },
         QString(""), "corner",
         [&answered](DocumentWindow& window, const std::string&, bool) {
             return answered == "export point" && window.state()->prompts().exportPointAnchorName == "corner";
         }},
        {"Insert Component from File",
         [](DocumentWindow& window) {
             PendingStandaloneFactory pending;
             pending.sourceURL = "/nonexistent/gears.py";
             pending.moduleName = "gears";
             pending.module.moduleName = "gears";
             // One factory "gear" with one parameter "teeth", whose default is "12".
             pending.module.factories = {{"gear", std::nullopt, {{"teeth", "12", std::nullopt}}}};
             window.state()->setPrompt(&WindowPrompts::pendingStandaloneFactory, std::optional(pending));
         },
         // The default stands as the placeholder.
         QString(""), "9", [](DocumentWindow&, const std::string&, bool accepted) { return accepted; }},
        {"Insert from Library (Convert to Project Bundle?)",
         [](DocumentWindow& window) {
             LibraryInsertionRequest request;
             request.factory.name = "screw_boss";
             window.state()->setPrompt(&WindowPrompts::pendingLibraryInsertRequest, std::optional(request));
         },
         std::nullopt, "", [&answered](DocumentWindow&, const std::string&, bool) { return answered == "convert"; }},
    };

    // Each case runs twice, first with Return and then with Escape, on a new window each time.
    for (const SheetCase& c : cases) {
        for (const bool confirm : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (confirm ? " / Return" : " / Escape"));
            // Shared by all rounds: without this, an Escape round would still see the answer of
            // the Return round before it.
            answered.clear();
            DocumentWindow& window = openWindow();
            window.setAlertHandlers(recordingHandlers());
            // Taken after the replay and before the sheet opens, so any difference later comes
            // from the sheet.
            const std::string before = script();
            c.open(window);
            QDialog* sheet = shownSheet();
            ASSERT_TRUE(sheet);
            // A sheet may be deleted when it closes. This pointer then turns null, where the plain
            // one would dangle.
            QPointer<QDialog> watched = sheet;
            // Set by either of two signals, the dialog's accepted or a click on its default
            // button, so it serves sheets that report only one of them. Both are connected before
            // the key is sent.
            bool accepted = false;
            QObject::connect(sheet, &QDialog::accepted, [&accepted] { accepted = true; });
            for (QPushButton* button : sheet->findChildren<QPushButton*>()) {
                if (button->isDefault())
                    QObject::connect(button, &QPushButton::clicked, [&accepted] { accepted = true; });
            }
            // The child that has the focus within the sheet, or would get it on activation, so the
            // check does not need the sheet to be the active window.
            QWidget* focused = sheet->focusWidget();
            if (c.firstField) {
                // Null both when nothing has the focus and when it is not a line edit; the message
                // tells the two apart.
                auto* field = qobject_cast<QLineEdit*>(focused);
                ASSERT_TRUE(field) << (focused ? focused->metaObject()->className() : "no focus");
                EXPECT_EQ(field->text(), *c.firstField);
                EXPECT_EQ(field->selectedText(), field->text());
                // The keys replace the selected text. Were nothing selected, the new text would be
                // mixed with the old one.
                if (confirm && !c.typed.isEmpty()) QTest::keyClicks(field, c.typed);
            }
            // A sheet where no child has the focus gets the key itself.
            QWidget* target = focused ? focused : sheet;
            QTest::keyClick(target, confirm ? Qt::Key_Return : Qt::Key_Escape);
            // Deleted and merely hidden both count as closed.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !watched || !watched->isVisible(); }, 5000)) << "still open";
            EXPECT_EQ(c.mainActionRan(window, before, accepted), confirm);
            if (!confirm) {
                // Cancel must leave the script exactly as it was, including for the sheets whose
                // main action is not checked through the script.
                EXPECT_EQ(script(), before);
            }
        }
    }
}

}  // namespace
