#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Commands/PythonRunner.hpp"

namespace brenmoor {

class PythonRun;
class WarmPythonInterpreter;

// The first step of a script run: the document's Python script, run with
// the program's module on the module path, prints the command text. One
// cache entry skips Python when the script, the working directory and every
// local module it imports are unchanged. The script executor owns one.
class PythonTranslationStep {
public:
    struct CacheEntry {
        std::int64_t key = 0;
        std::string cadScript;
    };
    using ResourceFolderLookup = std::function<std::optional<std::filesystem::path>()>;
    // A translation's end: the command text, or the failure (null when none).
    using Completion = std::function<void(std::string commandText, std::exception_ptr failure)>;

    // A run started before the step that reads its output exists (the render
    // mode starts Python first and builds its model meanwhile), with what it
    // was started on. Copies share the one run; once the last copy is gone,
    // a run nobody took is cancelled and waited for.
    class RunAhead {
    public:
        RunAhead() = default;
        RunAhead(std::shared_ptr<PythonRun> run, std::string script,
                 std::optional<std::filesystem::path> workingDirectory, std::string scriptPath);

        // The run, when it was started on exactly these (it is then no
        // longer held); otherwise none, and the run is cancelled and waited for.
        std::shared_ptr<PythonRun> take(const std::string& script,
                                        const std::optional<std::filesystem::path>& workingDirectory,
                                        const std::string& scriptPath);
        bool isEmpty() const;
        // The run while nobody has taken it, to look at after its end.
        std::shared_ptr<PythonRun> run() const;

    private:
        struct Pending;
        std::shared_ptr<Pending> pending_;
    };

    // By default the resources lie where the executable's build or install put them.
    explicit PythonTranslationStep(ResourceFolderLookup resourceFolder = {});
    // A Python kept ready ends with the step.
    ~PythonTranslationStep();
    PythonTranslationStep(const PythonTranslationStep&) = delete;
    PythonTranslationStep& operator=(const PythonTranslationStep&) = delete;

    // Translates the script into the command text that it prints. Python
    // runs on its own threads: the started run is returned (to cancel it)
    // and `done` runs on the main queue once it has ended. When the cache
    // answers, or Python cannot start, `done` has already run and nothing is
    // returned. Failures: CADRuntimeError (execution) for a missing resource
    // folder and for Python's failures (a non-zero exit carries Python's
    // standard error exactly, naming `scriptPath` in its traceback, or only
    // its last 64 KiB after a note of the bytes omitted; without any,
    // "Python exited with code <n>." or "Python was killed by signal <n>
    // (<name>).");
    // PythonRunnerError::cancelled when the run was cancelled; a failure to
    // write the script or start Python as it came.
    std::shared_ptr<PythonRun> runPythonScript(const std::string& script,
                                               const std::optional<std::filesystem::path>& workingDirectory,
                                               const std::string& scriptPath, Completion done);

    // Starts Python on the script now, as runPythonScript would. Empty when
    // it cannot start: the step that adopts nothing starts Python itself and
    // reports why it failed.
    RunAhead startAhead(const std::string& script, const std::optional<std::filesystem::path>& workingDirectory,
                        const std::string& scriptPath) const;
    // The next runPythonScript of the same script, folder and path reads
    // this run's output instead of starting Python; any other cancels it.
    void adopt(RunAhead ahead) { ahead_ = std::move(ahead); }

    // The cache key: the script, the working directory, and the name and
    // contents of each local module it imports, as separate fields.
    std::int64_t pythonTranslationKey(const std::string& script,
                                      const std::optional<std::filesystem::path>& workingDirectory) const;

    const std::optional<CacheEntry>& pythonTranslationCache() const { return *cache_; }
    bool pythonTranslationCacheEnabled() const { return cacheEnabled_; }
    // Off: no key is computed and the cache is neither read nor written.
    void setPythonTranslationCacheEnabled(bool enabled) { cacheEnabled_ = enabled; }
    // Forgets the entry, so that the next run starts Python.
    void clearCache() { cache_->reset(); }

    // On: a Python waits, its start paid ahead, for the next run, and after
    // each run a fresh one is made ready for the next (the window). It is
    // started at once for runs in `workingDirectory` when `startNow`, else
    // when the run under way ends. Off: the one waiting ends.
    void setKeepsInterpreterWarm(bool keep, const std::optional<std::filesystem::path>& workingDirectory,
                                 bool startNow = true);
    bool keepsInterpreterWarm() const;
    // Until the hold is dropped, the Python made ready after a run waits to
    // be started: the caller's run goes on after Python's end (parsing,
    // solving, meshing) and a start meanwhile would stand in its way. The
    // start follows on the main queue once every hold is gone.
    std::shared_ptr<void> holdWarmStart();
    // The Python waiting for the next run, if any.
    std::shared_ptr<PythonRun> warmInterpreter() const;

    // Where python3 is looked for (tests replace it).
    void setInterpreterSearch(PythonInterpreterSearch search) { interpreters_ = std::move(search); }
    // Off: a script ended by signal 2 or 15 that no stop of ours sent fails
    // with its traceback instead of counting as cancelled (the command line,
    // where only its own stop ends a script that way).
    void setOwnSignalsCancel(bool cancel) { ownSignalsCancel_ = cancel; }

private:
    PythonRunRequest request(const std::filesystem::path& resources, const std::string& script,
                             const std::optional<std::filesystem::path>& workingDirectory,
                             const std::string& scriptPath) const;
    // Names the files of the design's folder that are named like standard
    // modules (never imported): once, until what it finds changes.
    void warnAboutShadowingFiles(const std::optional<std::filesystem::path>& workingDirectory);

    ResourceFolderLookup resourceFolder_;
    RunAhead ahead_;
    // Shared with the runs under way, which make the next one ready as they end.
    std::shared_ptr<WarmPythonInterpreter> warm_;
    PythonInterpreterSearch interpreters_;
    // Shared with the runs under way, which fill it as they end.
    std::shared_ptr<std::optional<CacheEntry>> cache_ = std::make_shared<std::optional<CacheEntry>>();
    bool cacheEnabled_ = true;
    bool ownSignalsCancel_ = true;
    std::string shadowingWarning_;
};

}  // namespace brenmoor
