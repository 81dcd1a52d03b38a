#include <gtest/gtest.h>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "RecordingSketchModel.hpp"
#include "SketchTestSupport.hpp"

using namespace brenmoor;

namespace {

// An executor replaying into a document's sketch model, as the script runtime
// makes it.
class CommandSketchRoadTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    CADCommandExecutor executor{design, model};
    CADCommandContext& context = executor.context();
};

TEST_F(CommandSketchRoadTest, TheSketchIndexFollowsTheCurrentSketchName) {
    model->addSketchPlane(makePlane(design, {0, 0, 5}, {0, 0, 1}), "Top");
    model->setCurrentSketchIndex(1);
    struct Case {
        std::optional<std::string> name;
        int index;
    };
    for (const auto& [name, index] :
         {Case{"xy", 0}, Case{"ZX", 2}, Case{"top", 3}, Case{"Front", 1}, Case{std::nullopt, 1}}) {
        context.setCurrentSketch(name);
        EXPECT_EQ(executor.currentSketchIndex(*model), index) << name.value_or("(none)");
    }
}

TEST_F(CommandSketchRoadTest, TheExecutorDoesNotKeepTheSketchModelAlive) {
    EXPECT_EQ(executor.sketchModel(), model);
    model.reset();
    EXPECT_EQ(executor.sketchModel(), nullptr);
    EXPECT_EQ(CADCommandExecutor(design).sketchModel(), nullptr);
}

}  // namespace
