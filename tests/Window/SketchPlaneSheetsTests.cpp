/*
 * Tests the two ways to make a sketch plane in a window: from typed coordinates and from three
 * picked points. A test starts a sheet, writes its fields into the window's prompts in place of a
 * user's typing, then confirms or cancels. The outcome is read back from the shared window state:
 * error texts in the prompts, the open or closed sheet in the panel requests, the new plane's name
 * in the design. A refused confirm leaves its sheet open, so a test can correct a field and
 * confirm again without a new start.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Design/Design.hpp"
#include "UseCases/SketchPlaneCreationUseCase.hpp"
#include "Window/SketchPlaneSheets.hpp"
#include "WindowActionFixture.hpp"

using namespace brenmoor;

namespace {

class SketchPlaneSheetsTest : public WindowActionFixture {
protected:
    void SetUp() override {
        WindowActionFixture::SetUp();
        state_ = window(std::string(preamble) + blockLines("body1"));
        session_ = state_->session();
        sheets_ = std::make_unique<SketchPlaneSheets>(state_);
    }
    void TearDown() override {
        sheets_.reset();
        session_.reset();
        state_.reset();
        WindowActionFixture::TearDown();
    }
    // Returned by reference, so a test comparing counts has to store size() before the confirm.
    const std::vector<std::string>& planeNames() const { return session_->design()->referenceSystem().names(); }
    std::string script() const { return session_->documentSession().commandLogger()->scriptText(); }

    const WindowPrompts& prompts() const { return state_->prompts(); }
    const DocumentWindowState::PanelRequests& panels() const { return state_->panelRequests(); }
    // setPrompt replaces a whole member of the prompts, so the grid is copied, changed in one cell
    // and written back. A row is a point and a column its coordinate: (1, 1) is the second point's
    // y.
    void setInput(int row, int column, std::string text) {
        auto inputs = prompts().coordinateInputs;
        inputs[row][column] = std::move(text);
        state_->setPrompt(&WindowPrompts::coordinateInputs, inputs);
    }

    std::shared_ptr<DocumentWindowState> state_;
    std::shared_ptr<WindowDocumentSession> session_;
    std::unique_ptr<SketchPlaneSheets> sheets_;
};

TEST_F(SketchPlaneSheetsTest, TheProposedNameIsTheFirstFreeCustomNameAndTheHintShowsTheScriptName) {
    sheets_->startCoordinatePlaneCreation();
    EXPECT_EQ(prompts().coordinatePlaneName, "custom1");
    sheets_->confirmCoordinatePlaneCreation();
    EXPECT_FALSE(panels().coordinatePlaneSheet);
    sheets_->startCoordinatePlaneCreation();
    // The name is stored in lower case, and the next proposal skips it: with custom1 and custom2
    // taken it is custom3.
    state_->setPrompt(&WindowPrompts::coordinatePlaneName, std::string("CUSTOM2"));
    sheets_->confirmCoordinatePlaneCreation();
    ASSERT_EQ(planeNames().back(), "custom2");

    sheets_->startCoordinatePlaneCreation();
    EXPECT_EQ(prompts().coordinatePlaneName, "custom3");
    state_->setPrompt(&WindowPrompts::coordinatePlaneName, std::string("My Plane"));
    EXPECT_EQ(SketchPlaneSheets::nameHint(prompts().coordinatePlaneName),
              "Use letters, numbers, and underscores. Scripts will reference this as \"my_plane\".");
    // The naming rules refuse the suffix the hint shows.
    sheets_->confirmCoordinatePlaneCreation();
    EXPECT_EQ(prompts().coordinatePlaneError, "The '_plane' suffix is no longer supported. Use the base name.");
    state_->setPrompt(&WindowPrompts::coordinatePlaneName, std::string(" My Wheel "));
    sheets_->confirmCoordinatePlaneCreation();
    EXPECT_EQ(planeNames().back(), "my_wheel");
    // An identifier can't begin with a digit, so the hint puts a prefix before it.
    EXPECT_EQ(SketchPlaneSheets::nameHint("2nd"),
              "Use letters, numbers, and underscores. Scripts will reference this as \"sketch_2nd\".");
}

TEST_F(SketchPlaneSheetsTest, CoordinatesAreFiniteDecimalsAndTheNameIsCheckedFirst) {
    struct Case {
        std::string text;
        bool accepted;
    };
    // Spaces and tabs around a number are accepted, a trailing newline is not; neither are a
    // decimal comma, a unit or hexadecimal.
    const std::vector<Case> cases = {
        {" 1e2 ", true}, {"\t-2.5", true}, {"1,5", false},  {"nan", false}, {"inf", false},
        {"", false},     {"5mm", false},   {"0x10", false}, {"1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        sheets_->startCoordinatePlaneCreation();
        const auto planes = planeNames().size();
        setInput(1, 1, c.text);
        sheets_->confirmCoordinatePlaneCreation();
        EXPECT_EQ(planeNames().size(), planes + (c.accepted ? 1 : 0));
        EXPECT_EQ(panels().coordinatePlaneSheet, !c.accepted);
        if (c.accepted) continue;
        EXPECT_EQ(prompts().coordinatePlaneError, "Enter valid numbers for all coordinates.");
        EXPECT_EQ(prompts().coordinateInputs[1][1], c.text);  // the typed text stays
        // A refused sheet is still open here; closing it lets the next case start afresh.
        sheets_->cancelCoordinatePlaneCreation();
    }
    // The first case put 1e2 in the second point's y, and the script has it written out as 100.
    EXPECT_NE(script().find("cad.point(10, 100, 0)"), std::string::npos) << script();

    sheets_->startCoordinatePlaneCreation();
    // Both the coordinate and the name are bad now, so the error shown tells which check runs
    // first.
    setInput(0, 0, "nan");
    state_->setPrompt(&WindowPrompts::coordinatePlaneName, std::string("XY"));
    sheets_->confirmCoordinatePlaneCreation();
    ASSERT_TRUE(prompts().coordinatePlaneError);
    EXPECT_NE(*prompts().coordinatePlaneError, "Enter valid numbers for all coordinates.");

    // The same sheet goes on with a usable name; x values of 0, 10 and 20 put the points on one
    // line.
    state_->setPrompt(&WindowPrompts::coordinatePlaneName, std::string("line"));
    setInput(0, 0, "0");
    setInput(2, 0, "20");
    setInput(2, 1, "0");
    sheets_->confirmCoordinatePlaneCreation();
    EXPECT_EQ(prompts().coordinatePlaneError, "The 3 points are collinear and cannot define a sketch plane.");
    EXPECT_TRUE(panels().coordinatePlaneSheet);
}

TEST_F(SketchPlaneSheetsTest, APlaneThroughThreePickedPointsEmptiesThePendingAndFacePoints) {
    sheets_->startPlaneCreation({PointSelectionID::topology("body1_top_0"), PointSelectionID::topology("body1_top_1")});
    EXPECT_FALSE(panels().createPlaneNameSheet);

    // Corners b, c and d of the square (point 0 is the plane's origin).
    const std::vector<PointSelectionID> points{
        PointSelectionID::sketch(0, 2), PointSelectionID::sketch(0, 3), PointSelectionID::sketch(0, 4)};
    SurfacePickCandidate face;
    face.kind = SurfacePickCandidate::Face{"body1", points};
    state_->pickSurfaceFace(face);
    // Checked first, since the last expectation would otherwise hold even if no face had been
    // picked.
    ASSERT_EQ(state_->selectedFacePointIDs(), points);
    sheets_->startPlaneCreation(points);
    ASSERT_TRUE(panels().createPlaneNameSheet);
    EXPECT_EQ(prompts().pendingCreatePlaneName, "custom1");
    state_->setPrompt(&WindowPrompts::pendingCreatePlaneName, std::string("xy"));
    sheets_->confirmCreatePlaneCreation();
    EXPECT_TRUE(prompts().createPlaneNameError);
    EXPECT_TRUE(panels().createPlaneNameSheet);
    EXPECT_EQ(prompts().pendingCreatePlaneName, "xy");

    sheets_->cancelCreatePlaneCreation();
    EXPECT_TRUE(prompts().pendingCreatePlanePointIDs.empty());
    // A new start has to clear the error that the refused name left.
    sheets_->startPlaneCreation(points);
    EXPECT_FALSE(prompts().createPlaneNameError);
    state_->setPrompt(&WindowPrompts::pendingCreatePlaneName, std::string("Top Face"));
    sheets_->confirmCreatePlaneCreation();
    EXPECT_FALSE(panels().createPlaneNameSheet) << prompts().createPlaneNameError.value_or("");
    EXPECT_EQ(planeNames().back(), "top_face");
    EXPECT_TRUE(prompts().pendingCreatePlanePointIDs.empty());
    EXPECT_TRUE(state_->selectedFacePointIDs().empty());
}

}  // namespace
