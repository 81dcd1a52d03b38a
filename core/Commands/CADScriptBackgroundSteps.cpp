#include "Commands/CADScriptBackgroundSteps.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "Commands/CADCommand.hpp"
#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandParser.hpp"
#include "Commands/CADRuntimeError.hpp"
#include "Commands/CADScriptValidator.hpp"
#include "Utilities/BrenmoorError.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor::CADScriptBackgroundSteps {

namespace {

// A handler's error names the script line of the command that failed.
std::string located(const CADCommandError& error, const std::string& message) {
    if (!error.scriptLine()) return message;
    return "Script line " + std::to_string(*error.scriptLine()) + ": " + message;
}

CADRuntimeError mapCommandError(const CADCommandError& error) {
    switch (error.kind()) {
        case CADCommandError::Kind::parseError: return CADRuntimeError::parse(located(error, error.message()));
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

}  // namespace

void awaitBackgroundWork(std::function<void()> work) {
    // A worker waiting for another worker could wait forever on a busy pool.
    if (WorkerPool::current() != nullptr) {
        work();
        return;
    }
    auto finished = std::make_shared<std::promise<void>>();
    std::future<void> result = finished->get_future();
    WorkerPool::shared().async([work = std::move(work), finished] {
        try {
            work();
            finished->set_value();
        } catch (...) {
            finished->set_exception(std::current_exception());
        }
        // Wakes a main thread that waits in the queue's loop.
        MainQueue::post([] {});
    });
    if (MainQueue::isMainThread()) {
        const auto isReady = [&result] {
            return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        };
        while (!MainQueue::runUntil(isReady, std::chrono::seconds(1))) {
        }
    }
    result.get();
}

std::vector<CADCommand> parseScriptInBackground(std::string commandText) {
    if (commandText.size() <= kInPlaceTextBytes) return CADCommandParser().parseScript(commandText);
    auto commands = std::make_shared<std::vector<CADCommand>>();
    awaitBackgroundWork(
        [commandText = std::move(commandText), commands] { *commands = CADCommandParser().parseScript(commandText); });
    return std::move(*commands);
}

void validateCommandsInBackground(std::vector<CADCommand> commands) {
    if (commands.size() <= kInPlaceCommands) {
        CADScriptValidator::validate(commands);
        return;
    }
    awaitBackgroundWork([commands = std::move(commands)] { CADScriptValidator::validate(commands); });
}

CADRuntimeError mapToRuntimeError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CADRuntimeError& runtimeError) {
        return runtimeError;
    } catch (const CADCommandError& commandError) {
        return mapCommandError(commandError);
    } catch (const std::exception& other) {
        return CADRuntimeError::wrapped(other);
    } catch (...) {
        return CADRuntimeError::wrapped(BrenmoorError("Unknown error"));
    }
}

}  // namespace brenmoor::CADScriptBackgroundSteps
