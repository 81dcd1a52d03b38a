#include "Commands/PythonTranslationStep.hpp"

#include <random>
#include <string_view>
#include <utility>

#include "Commands/CADRuntimeError.hpp"
#include "Commands/ImportScanner.hpp"
#include "Commands/PythonResources.hpp"
#include "Commands/PythonRun.hpp"
#include "Commands/PythonRunnerError.hpp"
#include "Platform/FileContents.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/BitMixing.hpp"
#include "Utilities/MainQueue.hpp"

namespace brenmoor {
namespace {

// A 64-bit hash over a sequence of texts, each a field of its own; seeded
// once per process, since keys are only ever compared within one run of
// the program.
class FieldHasher {
public:
    void feed(std::string_view field) {
        state_ = mix64(state_ ^ std::hash<std::string_view>{}(field));
        state_ = mix64(state_ + field.size());
    }
    std::int64_t value() const { return static_cast<std::int64_t>(state_); }

private:
    static std::uint64_t seed() {
        static const std::uint64_t value = [] {
            std::random_device device;
            return (static_cast<std::uint64_t>(device()) << 32) ^ device();
        }();
        return value;
    }
    std::uint64_t state_ = seed();
};

// Python's failures as failures of the run; a cancellation stays one.
std::string runToEnd(PythonRunRequest request, std::shared_ptr<PythonRun> startedAhead,
                     const PythonTranslationStep::RunWaiter& wait) {
    try {
        const auto run = startedAhead ? std::move(startedAhead) : PythonRunner::start(std::move(request));
        try {
            if (wait) wait(*run);
        } catch (...) {
            run->cancel();  // a waiter that gives up leaves no script running
            throw;
        }
        return run->takeResult();
    } catch (const PythonRunnerError& error) {
        if (error.kind() == PythonRunnerError::Kind::cancelled) throw;
        if (error.kind() == PythonRunnerError::Kind::executionFailed) {
            throw CADRuntimeError::execution(error.standardError());
        }
        throw CADRuntimeError::execution(error.description());
    }
}

}  // namespace

struct PythonTranslationStep::RunAhead::Pending {
    std::shared_ptr<PythonRun> run;
    std::string script;
    std::optional<std::filesystem::path> workingDirectory;
    std::string scriptPath;

    ~Pending() { cancel(); }
    // Waits for the end too, so that no Python outlives a render stopped
    // before it took its run.
    void cancel() {
        if (!run) return;
        const auto cancelled = std::exchange(run, nullptr);
        cancelled->cancel();
        cancelled->waitUntilFinished();
    }
};

PythonTranslationStep::RunAhead::RunAhead(std::shared_ptr<PythonRun> run, std::string script,
                                          std::optional<std::filesystem::path> workingDirectory, std::string scriptPath)
    // Made in place: a moved-from copy would cancel the run as it ends.
    : pending_(new Pending{std::move(run), std::move(script), std::move(workingDirectory), std::move(scriptPath)}) {}

std::shared_ptr<PythonRun> PythonTranslationStep::RunAhead::take(
    const std::string& script, const std::optional<std::filesystem::path>& workingDirectory,
    const std::string& scriptPath) {
    if (!pending_) return nullptr;
    auto& pending = *pending_;
    if (script != pending.script || workingDirectory != pending.workingDirectory || scriptPath != pending.scriptPath) {
        pending.cancel();
        return nullptr;
    }
    return std::exchange(pending.run, nullptr);
}

bool PythonTranslationStep::RunAhead::isEmpty() const { return !pending_ || !pending_->run; }

PythonTranslationStep::PythonTranslationStep(ResourceFolderLookup resourceFolder)
    : resourceFolder_(resourceFolder ? std::move(resourceFolder) : ResourceFolderLookup(PythonResources::folder)) {}

PythonRunRequest PythonTranslationStep::request(const std::filesystem::path& resources, const std::string& script,
                                                const std::optional<std::filesystem::path>& workingDirectory,
                                                const std::string& scriptPath) const {
    return {.script = script,
            .modulePath = resources,
            .workingDirectory = workingDirectory,
            .scriptPath = scriptPath,
            .interpreters = interpreters_,
            // A waiter serving the main queue learns of the end at once,
            // not at its next poll.
            .onFinished = [] { MainQueue::post([] {}); }};
}

PythonTranslationStep::RunAhead PythonTranslationStep::startAhead(
    const std::string& script, const std::optional<std::filesystem::path>& workingDirectory,
    const std::string& scriptPath) const {
    const auto resources = resourceFolder_();
    if (!resources) return {};
    try {
        return {PythonRunner::start(request(*resources, script, workingDirectory, scriptPath)), script,
                workingDirectory, scriptPath};
    } catch (const std::exception&) {
        return {};
    }
}

std::string PythonTranslationStep::runPythonScript(const std::string& script,
                                                   const std::optional<std::filesystem::path>& workingDirectory,
                                                   const std::string& scriptPath, const RunWaiter& wait) {
    const auto resources = resourceFolder_();
    if (!resources) throw CADRuntimeError::execution("Cannot locate app bundle resources for Python module.");
    std::optional<std::int64_t> key;
    if (cacheEnabled_) {
        key = pythonTranslationKey(script, workingDirectory);
        if (cache_ && cache_->key == *key) {
            ahead_ = RunAhead();
            AppLogger::debug(
                AppLogCategory::script, "[PROFILE] python subprocess skipped (unchanged script + imports)");
            return cache_->cadScript;
        }
    }
    auto output = runToEnd(request(*resources, script, workingDirectory, scriptPath),
                           ahead_.take(script, workingDirectory, scriptPath), wait);
    if (key) cache_ = CacheEntry{*key, output};
    return output;
}

std::int64_t PythonTranslationStep::pythonTranslationKey(
    const std::string& script, const std::optional<std::filesystem::path>& workingDirectory) const {
    FieldHasher hasher;
    hasher.feed(script);
    hasher.feed(workingDirectory ? workingDirectory->string() : std::string());
    for (const auto& module : ImportScanner::scan(script, workingDirectory)) {
        hasher.feed(module.moduleName);
        hasher.feed(readFileContents(module.fileURL).value_or(std::string()));
    }
    return hasher.value();
}

}  // namespace brenmoor
