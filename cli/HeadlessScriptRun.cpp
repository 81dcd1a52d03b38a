#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>

#include "Commands/CADCommandExecutor.hpp"
#include "Commands/CADScriptExecutor.hpp"
#include "Design/Meshing/BodyMeshGenerationJob.hpp"
#include "Document/DocumentSession.hpp"
#include "HeadlessRunner.hpp"
#include "Interrupts.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/NumericFormatting.hpp"
#include "Utilities/WorkStop.hpp"

namespace brenmoor {

namespace {

// Progress for a person watching: once an input has run this long, each
// finished mesh is announced on standard error when that is a terminal.
constexpr std::chrono::seconds kProgressAfter{2};

// The command line's main loop: the main queue's work runs here, and nowhere
// else, until the run's completion callback has run.
void serveMainQueueUntil(const std::function<bool()>& done) {
    while (!MainQueue::runUntil(done, std::chrono::seconds(1))) {
    }
}

}  // namespace

ScriptRunOutcome HeadlessRunner::runScriptWithExecutor(HeadlessRenderModel& model, const std::string& scriptText) {
    // The session has set the script path Python's tracebacks name.
    const std::shared_ptr<CADScriptExecutor>& executor = model.session->scriptExecutor();
    executor->setMeshesExportedBodiesOnly(true);
    // A signal stops the run at once, wherever it is, not only between steps.
    executor->setStopParent(WorkStop::current());
    // Only this program's own stop cancels the script; any other end is a failure that says why.
    executor->pythonTranslationStep().setOwnSignalsCancel(false);
    executor->pythonTranslationStep().adopt(std::move(model.pythonRunAhead));
    if (model.progress && ::isatty(STDERR_FILENO)) {
        const auto started = std::chrono::steady_clock::now();
        LineWriter progress = model.progress;
        executor->setMeshResultObserver(
            [started, progress](const BodyMeshGenerationResult& result, std::size_t finished, std::size_t total) {
                const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
                if (elapsed < kProgressAfter) return;
                progress("Meshed '" + result.bodyName + "' (" + std::to_string(finished) + " of " +
                         std::to_string(total) + ", " + NumericFormatting::fixed(elapsed.count(), 1) + " s)\n");
            });
    }
    // Ctrl-C or SIGTERM stops the run: its Python child and mesh jobs end.
    std::weak_ptr<CADScriptExecutor> weakExecutor = executor;
    Interrupts::setStopHandler([weakExecutor] {
        if (auto running = weakExecutor.lock()) running->stopExecution();
    });
    std::optional<ScriptRunEnd> end;
    executor->executeScriptThen(scriptText, true, [&end](const ScriptRunEnd& runEnd) { end = runEnd; });
    serveMainQueueUntil([&end] { return end.has_value(); });
    Interrupts::setStopHandler(nullptr);
    return {end->succeeded, executor->lastError(), executor->executor().execution().solverWarnings(),
            executor->unsolvedSketches()};
}

}  // namespace brenmoor
