/*
 * Exercises the model behind a panel that lists components and their instances, places new
 * instances and turns the current design into a component. The fixture runs a sample document and
 * builds the model on that session's design, scene and script executor. Tests fill the model's
 * public fields with text as a user would type it, call an action, and look for the effect in the
 * design, the scene, the log or the script lines.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "ComponentsDocument.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Design.hpp"
#include "LogCapture.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Sketch/SketchModel.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/MainQueue.hpp"
#include "Window/ComponentsPanelModel.hpp"
#include "Window/WindowDocumentSession.hpp"

using namespace brenmoor;

namespace {

class ComponentsPanelModelTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Comes before the document runs; TearDown later drains the main queue from this same
        // thread.
        MainQueue::markCurrentThreadAsMain();
        ComponentsDocument document;
        // If the script fails, the assertion leaves SetUp early and googletest skips the test
        // body. TearDown still runs, and resetting the two empty pointers there does nothing.
        ASSERT_TRUE(document.run()) << document.session->statusText();
        session_ = document.session;
        // The last two sources are callbacks that capture the fixture, one counting dismissals and
        // the other recording names, so the model must not outlive it.
        model_ = std::make_unique<ComponentsPanelModel>(ComponentsPanelModel::Sources{
            session_->design(), session_->sceneModel(), session_->scriptExecutor(), [this] { ++dismissals_; },
            [this](const std::string& name) { madeComponents_.push_back(name); }});
        model_->correctMirrorPlane();
    }
    // The model goes before the session whose parts it was given. Draining afterwards runs the
    // tasks still queued, so that they do not carry over into the next test.
    void TearDown() override {
        model_.reset();
        session_.reset();
        MainQueue::drain();
        TempFolderTest::TearDown();
    }
    std::vector<std::string> tokens(const std::vector<BodyTransformSpec>& specs) const {
        std::vector<std::string> out;
        for (const auto& spec : specs) out.push_back(spec.signatureToken());
        return out;
    }
    // Returns a reference to the logger's own list, so take a fresh look after an action rather
    // than keeping an element across it.
    const std::vector<std::string>& lines() const { return session_->sketchModel()->commandLogger()->commands(); }

    std::shared_ptr<WindowDocumentSession> session_;
    std::unique_ptr<ComponentsPanelModel> model_;
    int dismissals_ = 0;
    std::vector<std::string> madeComponents_;
};

}  // namespace

TEST_F(ComponentsPanelModelTest, ListsComponentsByNameAndInstancesInTheDesignsOrder) {
    const auto summaries = model_->summaries();
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].name, "Bracket") << "capitals before small letters";
    EXPECT_EQ(summaries[1].name, "peg");
    EXPECT_EQ(model_->countsLine(summaries[0]), "1 body · 0 point · 1 instance(s)");
    EXPECT_EQ(model_->countsLine(summaries[1]), "1 body · 2 point · 2 instance(s)");
    const auto& instances = model_->instances();
    ASSERT_EQ(instances.size(), 3u);
    EXPECT_EQ(instances[0]->name(), "a");
    EXPECT_EQ(instances[2]->name(), "bracket");
    EXPECT_EQ(ComponentsPanelModel::instanceSubtitle(*instances[2]), "Bracket · identity");
    // Bracket has no points and so no anchor names, while the two points of peg give "base, tip"
    // below.
    EXPECT_EQ(ComponentsPanelModel::anchorNames(*instances[2]), "");
    EXPECT_EQ(ComponentsPanelModel::instanceSubtitle(*instances[0]), "peg · move");
    EXPECT_EQ(ComponentsPanelModel::instanceSubtitle(*instances[1]), "peg · rotate");
    EXPECT_EQ(ComponentsPanelModel::anchorNames(*instances[0]), "base, tip");
    EXPECT_EQ(ComponentsPanelModel::placementSummary({}), "identity");
    // The standard planes come first: "yz" is no plane's exact name.
    EXPECT_EQ(model_->mirrorPlane, "XY");
}

TEST_F(ComponentsPanelModelTest, SpecsComposeScaleRotateMirrorTranslateAndUnreadableTextsCountAsZero) {
    // The cases start from the reset fields: translate on with zeros, the other steps off, axis 0,
    // 0, 1 and angle 90. A scale that is zero, infinite or unreadable adds no step, and neither
    // does an axis of almost no length. An empty angle counts as 0 but keeps the rotation, and the
    // axis 0, 0, 2 is passed on without being normalised.
    const struct {
        const char* what;
        std::function<void(ComponentsPanelModel&)> edit;
        std::vector<std::string> tokens;
        std::string summary;
    } cases[] = {
        {"the defaults", [](auto&) {}, {"t:0.0,0.0,0.0"}, "move"},
        {"nothing on", [](auto& m) { m.useTranslate = false; }, {}, "identity"},
        {"scale 0", [](auto& m) { m.useScale = true, m.scale = "0"; }, {"t:0.0,0.0,0.0"}, "move"},
        {"scale of letters", [](auto& m) { m.useScale = true, m.scale = "abc"; }, {"t:0.0,0.0,0.0"}, "move"},
        {"scale inf", [](auto& m) { m.useScale = true, m.scale = "inf"; }, {"t:0.0,0.0,0.0"}, "move"},
        {"scale 2 in spaces",
         [](auto& m) { m.useScale = true, m.scale = " 2 ", m.useTranslate = false; },
         {"s:2.0,2.0,2.0"},
         "scale"},
        {"axis of zeros", [](auto& m) { m.useRotate = true, m.az = "0", m.useTranslate = false; }, {}, "identity"},
        {"axis below 1e-9", [](auto& m) { m.useRotate = true, m.az = "1e-10", m.useTranslate = false; }, {}, "identity"},
        {"axis 0, 0, 2 without an angle",
         [](auto& m) { m.useRotate = true, m.az = "2", m.angle = "", m.useTranslate = false; },
         {"r:0.0,0.0,2.0,0.0,0.0,0.0,0.0"},
         "rotate"},
        {"all four, switched on backwards",
         [](auto& m) {
             // A decimal comma makes the whole text unreadable, so "1,5" becomes 0.0 and not 1 or
             // 1.5. The blanks and the tab around "-3" do no harm.
             m.tx = "1,5", m.ty = "2", m.tz = " -3\t";
             // Mirror, rotate and scale are switched on in reverse, yet the expected tokens run
             // scale, rotate, mirror, translate: the order of the steps is fixed and does not
             // follow the order of the edits.
             m.useMirror = true, m.mirrorPlane = "YZ";
             m.useRotate = true;
             m.useScale = true, m.scale = "0.5";
         },
         {"s:0.5,0.5,0.5", "r:0.0,0.0,1.0,90.0,0.0,0.0,0.0", "m:YZ", "t:0.0,2.0,-3.0"},
         "scale+rotate+mirror+move"},
    };
    for (const auto& c : cases) {
        // Without the reset, switches and texts from one case would leak into the next, for
        // instance a useTranslate turned off.
        model_->resetPlacementFields();
        c.edit(*model_);
        const auto specs = model_->buildSpecs();
        EXPECT_EQ(tokens(specs), c.tokens) << c.what;
        EXPECT_EQ(ComponentsPanelModel::placementSummary(specs), c.summary) << c.what;
    }
}

TEST_F(ComponentsPanelModelTest, SelectingARowResetsThePlacementOrSelectsTheInstanceInTheScene) {
    auto& scene = *session_->sceneModel();
    EXPECT_FALSE(model_->canPlace());
    model_->select(ComponentRowSelection{ComponentRowSelection::Kind::instance, "b"});
    EXPECT_EQ(scene.selectedBodyNames(), std::vector<std::string>{"b"});
    // An instance row can be selected but not placed; placing needs a component row.
    EXPECT_FALSE(model_->canPlace());
    ASSERT_TRUE(model_->selectedInstance());
    EXPECT_EQ(model_->selectedInstance()->name(), "b");

    // Dirties three fields that choosing a component has to reset: the scale switch goes off, "7"
    // returns to "0", and the plane "gone", which the design does not have, gives way to "XY".
    model_->useScale = true;
    model_->tx = "7";
    model_->mirrorPlane = "gone";
    model_->select(ComponentRowSelection{ComponentRowSelection::Kind::component, "peg"});
    EXPECT_TRUE(model_->canPlace());
    EXPECT_FALSE(model_->useScale);
    EXPECT_EQ(model_->tx, "0");
    EXPECT_EQ(model_->mirrorPlane, "XY");
    EXPECT_EQ(scene.selectedBodyNames(), std::vector<std::string>{"b"}) << "a component leaves the 3D selection";
    // The same row again changes nothing.
    model_->tx = "7";
    // Resetting on this repeated selection would wipe out a text the user has just typed.
    model_->select(ComponentRowSelection{ComponentRowSelection::Kind::component, "peg"});
    EXPECT_EQ(model_->tx, "7");
    // A component that disappeared shows nothing but may still be placed.
    model_->select(ComponentRowSelection{ComponentRowSelection::Kind::component, "gone"});
    EXPECT_FALSE(model_->selectedSummary());
    EXPECT_TRUE(model_->canPlace());
}

TEST_F(ComponentsPanelModelTest, PlaceAddsAnInstanceWithItsLineAndWarnsForAComponentNotBuilt) {
    model_->select(ComponentRowSelection{ComponentRowSelection::Kind::component, "Bracket"});
    model_->tx = "5";
    model_->performPlace();
    const auto& instances = session_->design()->bodies().componentInstances();
    // The sample document has three instances, so the new one is the fourth and stands at the end.
    ASSERT_EQ(instances.size(), 4u);
    EXPECT_EQ(instances.back()->componentName, "Bracket");
    EXPECT_EQ(ComponentsPanelModel::placementSummary(instances.back()->specs), "move");
    // The name is read from the instance because the test does not choose it. The typed "5" and
    // the untouched zeros appear as 5, 0, 0 here, without the decimals of the signature tokens.
    EXPECT_EQ(lines().back(), instances.back()->name() + " = cad.instance(\"Bracket\", translate=(5, 0, 0))");
    EXPECT_EQ(model_->tx, "5") << "the texts stay for another placement";

    LogCapture log;
    model_->select(ComponentRowSelection{ComponentRowSelection::Kind::component, "gone"});
    // canPlace stays true for a component that is gone, so performPlace itself has to refuse: it
    // logs the warning and adds no instance.
    model_->performPlace();
    EXPECT_TRUE(log.contains("Cannot place instance of 'gone': run the script first so the component is built."));
    EXPECT_EQ(instances.size(), 4u);
}

TEST_F(ComponentsPanelModelTest, MakeComponentNeedsASavedDocumentAndANameAndHandsItOverAsTyped) {
    // The name is filled in first, so the refusal below comes from the missing folder alone.
    model_->newComponentName = "gear";
    EXPECT_FALSE(model_->hasWorkingDirectory());
    EXPECT_FALSE(model_->canMakeComponent());
    session_->design()->setWorkingDirectory(folder_);
    EXPECT_TRUE(model_->canMakeComponent());
    // U+3000 is the ideographic space, which lies outside ASCII; a check for ASCII blanks alone
    // would take this text for a name.
    model_->newComponentName = " \t\u3000";
    EXPECT_FALSE(model_->canMakeComponent()) << "blanks of any kind only";
    model_->newComponentName = "";
    EXPECT_EQ(model_->makeComponentHint(),
              "Factors the current design into <name>.py and replaces the script with an import + one instance.");
    // Neither the hint nor the callback trims the name, which explains the two spaces before
    // "gear" and the one before ".py" in the expected hint.
    model_->newComponentName = " gear ";
    EXPECT_EQ(model_->makeComponentHint(),
              "Factors the current design into  gear .py and replaces the script with an import + one instance.");
    model_->makeComponent();
    EXPECT_EQ(madeComponents_, std::vector<std::string>{" gear "});
    // Once the name is handed over, the field is emptied and the panel is dismissed a single time.
    EXPECT_EQ(model_->newComponentName, "");
    EXPECT_EQ(dismissals_, 1);
}
