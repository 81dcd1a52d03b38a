/*
 * Turns a design's Python script into command text by running Python, and avoids or shortens that
 * run where it can. A script whose key matches the cached entry is answered without Python;
 * otherwise the step takes a run started ahead for the same inputs, then a waiting interpreter,
 * and last starts a new one. Cached answers and failures to start reach the completion before
 * runPythonScript returns, results of a run later through the main queue. There the text is also
 * cached and the next interpreter prepared.
 */
#include "Commands/PythonTranslationStep.hpp"

#include <signal.h>
#include <string.h>

#include <random>
#include <string_view>
#include <utility>

#include "Commands/CADRuntimeError.hpp"
#include "Commands/ImportScanner.hpp"
#include "Commands/PythonResources.hpp"
#include "Commands/PythonRun.hpp"
#include "Commands/PythonRunnerError.hpp"
#include "Commands/WarmPythonInterpreter.hpp"
#include "Platform/FileContents.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/BitMixing.hpp"
#include "Utilities/CommandText.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/PythonStandardModules.hpp"

namespace brenmoor {
namespace {

// A 64-bit hash over a sequence of texts, each a field of its own; seeded
// once per process, since keys are only ever compared within one run of
// the program.
class FieldHasher {
public:
    // The old state goes into each step, so order counts, and the length closes the field: "ab"
    // then "c" gives another chain of values than "a" then "bc".
    void feed(std::string_view field) {
        state_ = mix64(state_ ^ std::hash<std::string_view>{}(field));
        state_ = mix64(state_ + field.size());
    }
    std::int64_t value() const { return static_cast<std::int64_t>(state_); }

private:
    static std::uint64_t seed() {
        // The static value is drawn once and shared by all hashers; a new seed per hasher would
        // make equal scripts get different keys, and the cache would not match.
        static const std::uint64_t value = [] {
            std::random_device device;
            return (static_cast<std::uint64_t>(device()) << 32) ^ device();
        }();
        return value;
    }
    std::uint64_t state_ = seed();
};

// At most this much of Python's standard error goes into a failure's
// message: a traceback's end says why, and megabytes of it help nobody.
constexpr std::size_t kReasonTailBytes = 65536;

// Why Python failed: its standard error (the end of a long one), else how it ended.
std::string failureReason(const PythonRunnerError& error) {
    const std::string& text = error.standardError();
    // Standard error of nothing but white space explains nothing, so the way Python ended is told
    // instead: exit status 3 gives "Python exited with code 3."
    if (CommandText::trimWhitespaceAndNewlines(text).empty()) {
        const std::string code = std::to_string(error.exitCode());
        if (!error.signaled()) return "Python exited with code " + code + ".";
        // Gives the name without its "SIG", or null for a number it doesn't know. Signal 9 ends up
        // as "Python was killed by signal 9 (SIGKILL; out of memory?)."
        const char* abbreviation = ::sigabbrev_np(error.exitCode());
        std::string name = abbreviation ? std::string("SIG") + abbreviation : "unknown signal";
        // The kernel's out-of-memory killer ends a process with this signal.
        if (error.exitCode() == SIGKILL) name += "; out of memory?";
        return "Python was killed by signal " + code + " (" + name + ").";
    }
    if (text.size() <= kReasonTailBytes) return text;
    // The cut may land inside a UTF-8 character, so the loop below moves past continuation bytes.
    // For 70000 bytes the start is 4464; if that byte is the second of a two-byte character, the
    // text starts at 4465, and 4465 is the count reported as omitted.
    std::size_t start = text.size() - kReasonTailBytes;
    while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
    return "… (" + std::to_string(start) + " bytes omitted)\n" + text.substr(start);
}

// Python's failures as failures of the run; a cancellation stays one.
std::string commandTextOf(PythonRun& run) {
    try {
        return run.takeResult();
    } catch (const PythonRunnerError& error) {
        // Rethrown with its type, so that callers can still tell a cancellation from a failed
        // script.
        if (error.kind() == PythonRunnerError::Kind::cancelled) throw;
        if (error.kind() == PythonRunnerError::Kind::executionFailed) {
            throw CADRuntimeError::execution(failureReason(error));
        }
        // The remaining kinds, such as a time-out, carry no standard error to show; their
        // description is the whole message.
        throw CADRuntimeError::execution(error.description());
    }
}

}  // namespace

// A run started before it was asked for, with the inputs it was started with. Whoever drops this
// while the run is still inside ends that run, and blocks until it has finished.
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
        // The member is emptied first, so a second call, such as the destructor's after a
        // mismatch, returns at once.
        const auto cancelled = std::exchange(run, nullptr);
        cancelled->cancel();
        cancelled->waitUntilFinished();
    }
};

PythonTranslationStep::RunAhead::RunAhead(std::shared_ptr<PythonRun> run, std::string script,
                                          std::optional<std::filesystem::path> workingDirectory, std::string scriptPath)
    // Made in place: a moved-from copy would cancel the run as it ends.
    : pending_(new Pending{std::move(run), std::move(script), std::move(workingDirectory), std::move(scriptPath)}) {}

// Hands over the run only when all three inputs equal those it was started with; the script path
// counts because tracebacks name it. A mismatch ends the run and waits for it, and the caller gets
// null, as it does when nothing was started or the run was already taken.
std::shared_ptr<PythonRun> PythonTranslationStep::RunAhead::take(
    const std::string& script, const std::optional<std::filesystem::path>& workingDirectory,
    const std::string& scriptPath) {
    if (!pending_) return nullptr;
    auto& pending = *pending_;
    if (script != pending.script || workingDirectory != pending.workingDirectory || scriptPath != pending.scriptPath) {
        pending.cancel();
        return nullptr;
    }
    // Leaves the holder without a run, so its destructor can't cancel the one just handed out.
    return std::exchange(pending.run, nullptr);
}

bool PythonTranslationStep::RunAhead::isEmpty() const { return !pending_ || !pending_->run; }

std::shared_ptr<PythonRun> PythonTranslationStep::RunAhead::run() const { return pending_ ? pending_->run : nullptr; }

// An empty lookup is replaced by the program's own resource folder, so later calls can use
// resourceFolder_ without checking it.
PythonTranslationStep::PythonTranslationStep(ResourceFolderLookup resourceFolder)
    : resourceFolder_(resourceFolder ? std::move(resourceFolder) : ResourceFolderLookup(PythonResources::folder)),
      warm_(std::make_shared<WarmPythonInterpreter>()) {}

PythonTranslationStep::~PythonTranslationStep() = default;

// The one place where the step's settings enter a request, so that runs started ahead, waiting or
// on demand agree in them. The time limit is left unset: such a run goes on until it ends or is
// stopped.
PythonRunRequest PythonTranslationStep::request(const std::filesystem::path& resources, const std::string& script,
                                                const std::optional<std::filesystem::path>& workingDirectory,
                                                const std::string& scriptPath) const {
    return {.script = script,
            .modulePath = resources,
            .workingDirectory = workingDirectory,
            .scriptPath = scriptPath,
            .interpreters = interpreters_,
            .ownSignalsCancel = ownSignalsCancel_};
}

// A failure here gives an empty result and no message: the run ahead is only a head start, and
// runPythonScript then starts Python itself and reports what goes wrong.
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

void PythonTranslationStep::warnAboutShadowingFiles(const std::optional<std::filesystem::path>& workingDirectory) {
    std::string warning;
    if (workingDirectory) {
        const auto entries = PythonStandardModules::shadowingEntries(*workingDirectory);
        if (!entries.empty()) {
            warning = "The design's folder holds " + CommandText::join(entries, ", ") +
                      ", named like standard Python modules: an import of such a name gets the standard module, "
                      "never the file of the design's folder (" +
                      workingDirectory->string() + ").";
        }
    }
    // An empty text stands for "nothing shadowed". The same warning is logged once over repeated
    // runs, and once more if the files go away for a run that checks and then come back.
    if (warning == shadowingWarning_) return;
    shadowingWarning_ = warning;
    if (!warning.empty()) AppLogger::warning(AppLogCategory::script, warning);
}

// Returns the run under way, or null when the completion has already been called with a cached
// text or a failure. Callers must therefore be ready for the completion to run inside this call.
std::shared_ptr<PythonRun> PythonTranslationStep::runPythonScript(
    const std::string& script, const std::optional<std::filesystem::path>& workingDirectory,
    const std::string& scriptPath, Completion done) {
    std::optional<std::int64_t> key;
    std::shared_ptr<PythonRun> run;
    std::exception_ptr failure;
    PythonRunRequest next;
    try {
        const auto resources = resourceFolder_();
        if (!resources) throw CADRuntimeError::execution("Cannot locate app bundle resources for Python module.");
        // Kept also while nothing is kept ready: the window may ask for it during the run.
        next = request(*resources, {}, workingDirectory, {});
        if (cacheEnabled_) key = pythonTranslationKey(script, workingDirectory);
        if (key && *cache_ && (*cache_)->key == *key) {
            // The cached text makes a run started ahead needless; letting go of it ends that
            // Python.
            ahead_ = RunAhead();
            AppLogger::debug(
                AppLogCategory::script, "[PROFILE] python subprocess skipped (unchanged script + imports)");
        } else {
            warnAboutShadowingFiles(workingDirectory);
            // Cheapest first: a run already working on this script, then an interpreter waiting
            // for one, then a fresh start. The request is moved only in the last step, after the
            // waiting interpreter has been offered it.
            run = ahead_.take(script, workingDirectory, scriptPath);
            auto runRequest = request(*resources, script, workingDirectory, scriptPath);
            if (!run) run = warm_->take(runRequest);
            if (!run) run = PythonRunner::start(std::move(runRequest));
        }
    } catch (const PythonRunnerError& error) {
        failure = std::make_exception_ptr(CADRuntimeError::execution(error.description()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!run) {
        if (failure) {
            done({}, failure);
        } else {
            // Without a run and without a failure the key matched, so the entry is there.
            done((*cache_)->cadScript, nullptr);
        }
        return nullptr;
    }
    // The step may be gone by the time Python ends: the text goes into the
    // cache only while the cache lives.
    // The next run's Python is started once this one has ended (or once the
    // caller's hold is dropped), so that the two never share the processor.
    const auto makeReady = [warm = std::weak_ptr<WarmPythonInterpreter>(warm_), next = std::move(next)] {
        if (const auto live = warm.lock()) live->prepare(next);
    };
    // The callback holds the run weakly, so that it doesn't keep the run alive by itself. The
    // posted block holds it strongly, because the result is still to be taken from it on the main
    // queue.
    run->whenFinished([weakRun = std::weak_ptr<PythonRun>(run), key,
                       cache = std::weak_ptr<std::optional<CacheEntry>>(cache_), done = std::move(done), makeReady] {
        const auto finished = weakRun.lock();
        if (!finished) return;
        MainQueue::post([finished, key, cache, done, makeReady] {
            std::string text;
            std::exception_ptr failure;
            try {
                text = commandTextOf(*finished);
            } catch (...) {
                failure = std::current_exception();
            }
            // Stored before the text is moved into the completion. Failures and runs without a key
            // leave the earlier entry as it was.
            if (const auto entry = cache.lock(); entry && key && !failure) *entry = CacheEntry{*key, text};
            done(std::move(text), failure);
            makeReady();
        });
    });
    return run;
}

// Turning it off takes effect whatever startNow says; turning it on without startNow leaves the
// first interpreter to the end of a later run.
void PythonTranslationStep::setKeepsInterpreterWarm(bool keep,
                                                    const std::optional<std::filesystem::path>& workingDirectory,
                                                    bool startNow) {
    warm_->setEnabled(keep);
    if (!keep || !startNow) return;
    if (const auto resources = resourceFolder_()) warm_->prepare(request(*resources, {}, workingDirectory, {}));
}

bool PythonTranslationStep::keepsInterpreterWarm() const { return warm_->isEnabled(); }

std::shared_ptr<void> PythonTranslationStep::holdWarmStart() {
    // The returned pointer is null and serves only through its deleter, which runs once when the
    // last copy goes. Keep it as a token and don't test it as a condition.
    warm_->hold();
    // Dropped anywhere, released on the main queue, where the step lives.
    return std::shared_ptr<void>(nullptr, [warm = std::weak_ptr<WarmPythonInterpreter>(warm_)](void*) {
        MainQueue::post([warm] {
            if (const auto live = warm.lock()) live->release();
        });
    });
}

std::shared_ptr<PythonRun> PythonTranslationStep::warmInterpreter() const { return warm_->waiting(); }

// Covers the script, its folder and the name and content of each module the scanner finds, so an
// edited import changes the key though the script is the same. A missing folder or an unreadable
// file is fed as empty text.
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
