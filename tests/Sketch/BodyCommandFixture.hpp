#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Design.hpp"
#include "ExecutorTestSupport.hpp"
#include "RecordingSketchModel.hpp"
#include "ScriptSketch.hpp"

// An executor replaying into a document's sketch model, as a script run
// does, with a drawer for the profiles the body commands name.
class BodyCommandTest : public ::testing::Test {
protected:
    using C = brenmoor::CADCommand;
    using Loop = brenmoor::RegionIntent::Loop;

    BodyCommandTest() { model->replay().setExecutingScript(true); }

    std::string failure(const brenmoor::CADCommand& command) { return commandFailure(executor, command); }

    std::shared_ptr<brenmoor::Design> design = brenmoor::Design::create();
    std::shared_ptr<RecordingSketchModel> model = RecordingSketchModel::create(design);
    brenmoor::CADCommandExecutor executor{design, model};
    brenmoor::CADCommandContext& context = executor.context();
    ScriptSketch sketch{executor};
};
