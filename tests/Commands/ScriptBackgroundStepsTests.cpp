/*
 * Checks the steps that take a script from text to validated commands away from the main thread,
 * and the error texts that come out of them. The helpers start a step, serve the main queue until
 * its callback has run and return what it delivered together with the thread it ran on. Failures
 * travel as exception pointers and are turned into a category and a text only by the mapping that
 * the last test pins down. Without serving the queue, no callback posted to the main thread would
 * be seen.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CADScriptBackgroundSteps.hpp"
#include "Commands/CADScriptValidator.hpp"
#include "ScriptRunLoop.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;
namespace steps = brenmoor::CADScriptBackgroundSteps;

namespace {

CADCommand withSketch(const std::string& name) { return CADCommand::WithSketch{name}; }
CADCommand plane(const std::string& name) { return CADCommand::Plane{name, PlaneType::xy()}; }
CADCommand constraint(const std::string& type) { return CADCommand::Constraint{type, {}}; }
CADCommand point(const std::string& name) { return CADCommand::Point2D{name, 1, 2}; }
CADCommand comment() { return CADCommand::Comment{"note"}; }
// Takes the command by value, so the case tables can stamp a line on a temporary.
CADCommand onLine(CADCommand command, std::int64_t line) {
    command.setScriptLine(line);
    return command;
}
// The line has to be set before the error is wrapped, because the exception pointer holds its own
// exception object from then on.
std::exception_ptr onLine(CADCommandError error, std::int64_t line) {
    error.setScriptLine(line);
    return std::make_exception_ptr(error);
}

// The description the validator publishes, or "" when the list is valid.
std::string validationDescription(const std::vector<CADCommand>& commands) {
    try {
        CADScriptValidator::validate(commands);
        return "";
    } catch (const CADRuntimeError& error) {
        // Checked here once for all cases, since the callers compare only the text. An exception
        // of another type passes this handler and fails the test.
        EXPECT_EQ(error.kind(), CADRuntimeError::Kind::validation);
        return error.description();
    }
}

}  // namespace

TEST(CADScriptValidatorTest, SketchesMustBeDeclaredBeforeUseAndConstraintsMustBeKnown) {
    struct Case {
        const char* label;
        std::vector<CADCommand> commands;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"empty list", {}, ""},
        {"standard planes, any case", {withSketch("XY"), withSketch("Zx"), withSketch("yz")}, ""},
        {"use before declaration",
         {withSketch("top"), plane("Top")},
         "Validation error: Line 1: Unknown sketch context 'top'. Planes are xy, yz and zx; there are no sketch "
         "planes."},
        {"declaration before use", {plane("Top"), withSketch("top")}, ""},
        {"an unknown name lists the planes made before it",
         {plane("Front"), CADCommand::CreateSketchPlane{"Slant", "a", "b", "c"}, withSketch("top")},
         "Validation error: Line 3: Unknown sketch context 'top'. Planes are xy, yz, zx and the sketch planes: Front, "
         "Slant."},
        {"sketch plane from points", {CADCommand::CreateSketchPlane{"Slant", "a", "b", "c"}, withSketch("SLANT")}, ""},
        {"unknown constraint counts every command, comments included",
         {comment(), point("p1"), point("p2"), constraint("horizontal"), constraint("tangentish"),
          withSketch("nowhere")},
         "Validation error: Line 5: Unknown constraint 'tangentish'."},
        {"the command's own script line where it has one",
         {point("p1"), onLine(constraint("tangentish"), 12)},
         "Validation error: Script line 12: Unknown constraint 'tangentish'."},
        {"constraint names match exactly",
         {constraint("Horizontal")},
         "Validation error: Line 1: Unknown constraint 'Horizontal'."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(validationDescription(c.commands), c.expected) << c.label;
    }
}

namespace {

// What a background step handed back, and on which thread.
struct Outcome {
    // Set in the same assignment as the result, which makes it the condition to wait for.
    bool done = false;
    std::vector<CADCommand> commands;
    std::exception_ptr failure;
    std::thread::id thread;
};

// Runs the parse step to its end and returns its answer. The callback writes to a local through a
// reference, so the main queue is served here, before the function returns.
Outcome parsed(std::string text) {
    Outcome outcome;
    steps::parseScriptInBackground(std::move(text), [&](std::vector<CADCommand> commands, std::exception_ptr failure) {
        outcome = {true, std::move(commands), failure, std::this_thread::get_id()};
    });
    serveMainQueueUntil([&] { return outcome.done; });
    return outcome;
}

// The same for the validation step. The list goes over as a shared pointer to const, so the step
// can keep it alive without copying it and cannot change it.
Outcome validated(std::vector<CADCommand> commands) {
    Outcome outcome;
    steps::validateCommandsInBackground(
        std::make_shared<const std::vector<CADCommand>>(std::move(commands)), [&](std::exception_ptr failure) {
            outcome = {true, {}, failure, std::this_thread::get_id()};
        });
    serveMainQueueUntil([&] { return outcome.done; });
    return outcome;
}

// A missing failure gives "" and never reaches the mapping, so a step that wrongly succeeds shows
// up as a plain text mismatch.
std::string descriptionOf(const std::exception_ptr& failure) {
    if (!failure) return "";
    return steps::mapToRuntimeError(failure).description();
}

}  // namespace

TEST(CADScriptBackgroundStepsTest, WorkRunsOffTheMainThreadAndAnswersOnIt) {
    ASSERT_TRUE(MainQueue::isMainThread());
    const auto mainThread = std::this_thread::get_id();

    // The work waits for a task posted after the step has returned: the
    // caller never waits for the work.
    std::atomic<bool> served = false;
    // Not atomic, unlike the flag above: the worker writes it before its work ends, and the test
    // reads it only after the completion has arrived.
    std::thread::id workerThread;
    Outcome outcome;
    // If this ran the work in place, the loop inside would spin for good, since the flag is set by
    // a task that is posted only after the call returns.
    steps::runInBackground(
        [&] {
            workerThread = std::this_thread::get_id();
            while (!served) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        [&](std::exception_ptr failure) {
            outcome = {true, {}, failure, std::this_thread::get_id()};
        });
    // The work cannot have ended yet, as nothing has released it.
    EXPECT_FALSE(outcome.done);
    // This task runs only when the next line serves the queue; it then frees the worker, whose
    // completion ends the same wait.
    MainQueue::post([&] { served = true; });
    ASSERT_TRUE(serveMainQueueUntil([&] { return outcome.done; }));
    EXPECT_NE(workerThread, mainThread);
    EXPECT_EQ(outcome.thread, mainThread);
    EXPECT_FALSE(outcome.failure);

    const auto empty = parsed("");
    EXPECT_TRUE(empty.commands.empty());
    EXPECT_FALSE(empty.failure);

    // Two records give two commands in the order of the text, so index 1 is "p2".
    const auto two = parsed("BMCAD1 {\"op\":\"point2d\",\"name\":\"p1\",\"args\":{\"0\":1,\"1\":2}}\n"
                            "BMCAD1 {\"op\":\"point2d\",\"name\":\"p2\",\"args\":{\"0\":3,\"1\":4}}\n");
    ASSERT_EQ(two.commands.size(), 2u);
    EXPECT_EQ(two.commands[1].as<CADCommand::Point2D>().name, "p2");
    EXPECT_FALSE(validated(two.commands).failure);

    // Short scripts are handled in place, long ones on a worker: both give
    // the same commands, and the answer comes on the main thread.
    std::string longText;
    // The records run from "p0" to "p399" at 57 to 59 bytes each, about 23,000 bytes in all.
    // Checking the count and the last name shows that nothing was cut off at the end.
    for (int i = 0; i < 400; ++i) {
        longText += "BMCAD1 {\"op\":\"point2d\",\"name\":\"p" + std::to_string(i) + "\",\"args\":{\"0\":1,\"1\":2}}\n";
    }
    const auto many = parsed(longText);
    ASSERT_EQ(many.commands.size(), 400u);
    EXPECT_EQ(many.commands.back().as<CADCommand::Point2D>().name, "p399");
    EXPECT_EQ(many.thread, mainThread);
    const auto manyValidated = validated(many.commands);
    EXPECT_FALSE(manyValidated.failure);
    EXPECT_EQ(manyValidated.thread, mainThread);
}

TEST(CADScriptBackgroundStepsTest, ErrorsOfTheBackgroundWorkReachTheCallerUnchanged) {
    const auto broken = parsed("BMCAD1 {not json\n");
    // Rethrowing a null exception pointer is undefined, so the test has to stop here if there is
    // no failure.
    ASSERT_TRUE(broken.failure) << "a broken record parsed";
    try {
        std::rethrow_exception(broken.failure);
    } catch (const CADCommandError& error) {
        EXPECT_EQ(error.kind(), CADCommandError::Kind::parseError);
    }
    std::vector<CADCommand> undeclared{withSketch("top"), plane("Top")};
    EXPECT_EQ(descriptionOf(validated(undeclared).failure), "Validation error: Line 1: Unknown sketch context 'top'. "
                                                            "Planes are xy, yz and zx; there are no sketch planes.");
    // Long lists fail the same way on a worker.
    for (int i = 0; i < 200; ++i) undeclared.push_back(comment());
    EXPECT_EQ(descriptionOf(validated(undeclared).failure), "Validation error: Line 1: Unknown sketch context 'top'. "
                                                            "Planes are xy, yz and zx; there are no sketch planes.");

    Outcome outcome;
    // Work that throws must neither end the process nor lose its exception: the callback gets it
    // with its type and text intact.
    steps::runInBackground([] { throw std::runtime_error("disk on fire"); },
                           [&](std::exception_ptr failure) {
                               outcome = {true, {}, failure, {}};
                           });
    ASSERT_TRUE(serveMainQueueUntil([&] { return outcome.done; }));
    try {
        std::rethrow_exception(outcome.failure);
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "disk on fire");
    }
}

TEST(CADScriptBackgroundStepsTest, MapsEveryFailureToTheCategoryItIsPublishedUnder) {
    using Kind = CADRuntimeError::Kind;
    struct Case {
        const char* label;
        // An exception pointer rather than an error type, so that the table can also hold a
        // foreign exception and a bare int.
        std::exception_ptr error;
        Kind kind;
        std::string description;
    };
    const std::vector<Case> cases{
        {"runtime error unchanged", std::make_exception_ptr(CADRuntimeError::meshing("no cells")), Kind::meshing,
         "Mesh generation error: no cells"},
        {"parse", std::make_exception_ptr(CADCommandError::parseError("Line 3: bad")), Kind::parse,
         "Parse error: Line 3: bad"},
        {"invalid reference", std::make_exception_ptr(CADCommandError::invalidReference("Axis line 'ax' not found")),
         Kind::validation, "Validation error: Axis line 'ax' not found"},
        {"not implemented", std::make_exception_ptr(CADCommandError::notImplemented("fillet of splines")),
         Kind::execution, "Execution error: Not implemented: fillet of splines"},
        {"execution failed", std::make_exception_ptr(CADCommandError::executionFailed("solver blew up")),
         Kind::execution, "Execution error: solver blew up"},
        {"no design", std::make_exception_ptr(CADCommandError::noDesign()), Kind::execution,
         "Execution error: No design context available"},
        {"invalid reference on a script line",
         onLine(CADCommandError::invalidReference("Cannot find 2D points a or b"), 7), Kind::validation,
         "Validation error: Script line 7: Cannot find 2D points a or b"},
        {"not implemented on a script line", onLine(CADCommandError::notImplemented("circle2D"), 12), Kind::execution,
         "Execution error: Script line 12: Not implemented: circle2D"},
        {"foreign error", std::make_exception_ptr(std::runtime_error("disk on fire")), Kind::wrapped, "disk on fire"},
        {"not even an exception", std::make_exception_ptr(42), Kind::wrapped, "Unknown error"},
    };
    for (const Case& c : cases) {
        const CADRuntimeError mapped = steps::mapToRuntimeError(c.error);
        EXPECT_EQ(mapped.kind(), c.kind) << c.label;
        EXPECT_EQ(mapped.description(), c.description) << c.label;
    }
}
