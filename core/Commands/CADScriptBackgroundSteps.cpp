/*
 * Parses and validates scripts, in place when they are small and on a worker pool when they are
 * large, and turns whatever was thrown into one categorised runtime error. Work never throws to
 * the caller: its exception is caught and handed to the done callback, null meaning success. Done
 * may run before the starting call returns, or later from the main queue, so callers must be ready
 * for both.
 */
#include "Commands/CADScriptBackgroundSteps.hpp"

#include <memory>
#include <utility>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CADScriptValidator.hpp"
#include "Utilities/BrenmoorError.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkStop.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor::CADScriptBackgroundSteps {

namespace {

// A handler's error names the script line of the command that failed.
std::string located(const CADCommandError& error, const std::string& message) {
    if (!error.scriptLine()) return message;
    return "Script line " + std::to_string(*error.scriptLine()) + ": " + message;
}

// Both invalid kinds become validation errors; unimplemented commands, failed execution and a
// lacking design all count as execution errors.
CADRuntimeError mapCommandError(const CADCommandError& error) {
    switch (error.kind()) {
        case CADCommandError::Kind::parseError: return CADRuntimeError::parse(located(error, error.message()));
        case CADCommandError::Kind::invalidValue:
        case CADCommandError::Kind::invalidReference:
            return CADRuntimeError::validation(located(error, error.message()));
        case CADCommandError::Kind::notImplemented:
            return CADRuntimeError::execution(located(error, "Not implemented: " + error.message()));
        case CADCommandError::Kind::executionFailed: return CADRuntimeError::execution(located(error, error.message()));
        case CADCommandError::Kind::noDesign: return CADRuntimeError::execution(located(error, error.description()));
    }
    return CADRuntimeError::wrapped(error);
}

// A short script's commands are parsed and validated in place: handing them
// to a worker and back took longer than the work itself.
constexpr std::size_t kInPlaceTextBytes = 16384;
constexpr std::size_t kInPlaceCommands = 100;

// The error `work` ends with, or null.
std::exception_ptr failureOf(const std::function<void()>& work) {
    try {
        work();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

}  // namespace

// On a pool worker the work and done both run right here, with no hop to the main queue; from
// elsewhere done is posted there.
void runInBackground(std::function<void()> work, Done done) {
    if (WorkerPool::current() != nullptr) {
        done(failureOf(work));
        return;
    }
    // The caller's stop goes along: a stop ends the parse of a long script
    // on the worker, too.
    WorkerPool::shared().async([work = std::move(work), done = std::move(done), stop = WorkStop::current()] {
        // Makes the caller's stop current on the worker thread; it must be in place before the
        // work starts.
        const WorkStop::Scope scope(stop);
        MainQueue::post([done, failure = failureOf(work)] { done(failure); });
    });
}

void parseScriptInBackground(std::string commandText, Parsed done) {
    // The limit is inclusive: 16384 bytes are parsed here, 16385 go to a worker.
    if (commandText.size() <= kInPlaceTextBytes) {
        std::vector<CADCommand> commands;
        // If the parse throws, the assignment never happens and done receives an empty list with
        // the error.
        const auto failure = failureOf([&] { commands = CADCommandParser().parseScript(commandText); });
        done(std::move(commands), failure);
        return;
    }
    // Shared by both callbacks: the work fills the list, and done moves it out once the work has
    // ended.
    auto commands = std::make_shared<std::vector<CADCommand>>();
    runInBackground(
        [commandText = std::move(commandText), commands] { *commands = CADCommandParser().parseScript(commandText); },
        [commands, done = std::move(done)](std::exception_ptr failure) { done(std::move(*commands), failure); });
}

void validateCommandsInBackground(std::shared_ptr<const std::vector<CADCommand>> commands, Done done) {
    // Holding the shared pointer keeps the commands alive until a worker has finished with them.
    const auto validate = [commands] { CADScriptValidator::validate(*commands); };
    if (commands->size() > kInPlaceCommands) {
        runInBackground(validate, std::move(done));
        return;
    }
    done(failureOf(validate));
}

// The error must not be null, since rethrowing a null pointer is undefined.
CADRuntimeError mapToRuntimeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CADRuntimeError& runtimeError) {
        // Caught ahead of BrenmoorError, its base, which would otherwise wrap it and lose its
        // kind.
        return runtimeError;
    } catch (const CADCommandError& commandError) {
        return mapCommandError(commandError);
    } catch (const BrenmoorError& other) {
        // A handler's own typed error (a loft's) with the line the executor attached.
        return CADRuntimeError::wrapped(BrenmoorError(other.locatedDescription()));
    } catch (const std::exception& other) {
        return CADRuntimeError::wrapped(other);
    } catch (...) {
        return CADRuntimeError::wrapped(BrenmoorError("Unknown error"));
    }
}

}  // namespace brenmoor::CADScriptBackgroundSteps
