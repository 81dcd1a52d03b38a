#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/PythonTranslationStep.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "Design/MeshQuality.hpp"

namespace brenmoor {

class Design;
class DocumentSession;
class WorkStop;

// What one input is rendered with: the document session a window builds,
// in its headless flavour. Made fresh per input.
struct HeadlessRenderModel {
    std::shared_ptr<DocumentSession> session;
    // The session's design.
    std::shared_ptr<Design> design;
    // Where progress lines go (standard error).
    std::function<void(std::string_view line)> progress;
    // Python already running on the script, when it was started before the model.
    PythonTranslationStep::RunAhead pythonRunAhead;
};

// How a script run ended: the executor's success flag and its last error.
struct ScriptRunOutcome {
    bool succeeded = false;
    std::optional<std::string> lastError{};
    // Warnings the run recorded (solves that fell short, stale bodies).
    std::vector<std::string> warnings{};
    // Of those, the solves that ended short of a solution: the run's bodies
    // may stand on sketches the script does not describe.
    std::vector<std::string> unsolvedSketches{};
};

// Runs a script's text into the model, meshing included, and returns when
// the whole run is over.
using ScriptRun = std::function<ScriptRunOutcome(HeadlessRenderModel& model, const std::string& scriptText)>;

// Starts Python on a script's text before the model is built (the script
// file, the folder it runs in); the script run then reads that run's output.
using ScriptStart =
    std::function<PythonTranslationStep::RunAhead(const std::string& scriptText, const std::filesystem::path& scriptFile,
                                                  const std::optional<std::filesystem::path>& folder)>;

// Writes one whole line (its text ends with the newline) in one write.
using LineWriter = std::function<void(std::string_view line)>;

// Writes the bodies' meshes as a 3MF file at a path, as
// ThreeMFExporter::exportToFile does.
using ModelFileWriter =
    std::function<void(const std::vector<MeshExportEntry>& entries, const std::filesystem::path& path,
                       const ThreeMFExporter::ThreeMFWriteOptions& options)>;

// Where the runner reports and how it runs scripts; tests replace them.
struct HeadlessRunnerEnvironment {
    LineWriter standardOutput;
    LineWriter standardError;
    ScriptRun scriptRun;
    // None: the script run starts Python itself.
    ScriptStart scriptStart;
    // The signal that asked the program to stop (Ctrl-C, SIGTERM), or 0;
    // none when empty.
    std::function<int()> interruption;
    // Asked for together with `interruption`: every phase of a render
    // (Python, sketches, solves, meshing, the write) stops at its next check.
    std::shared_ptr<const WorkStop> stop;
    // Writes the output file.
    ModelFileWriter writeModelFile = ThreeMFExporter::exportToFile;

    // Standard output and standard error of the process, and the script executor.
    static HeadlessRunnerEnvironment process();
};

// The "render" mode: renders scripts and project bundles to 3MF files
// without a window and reports through the two output channels and its
// return value, the exit code (0 written, 1 failed, 2 no body; the highest
// over all inputs).
namespace HeadlessRunner {

int main(const std::vector<std::string>& arguments,
         const HeadlessRunnerEnvironment& environment = HeadlessRunnerEnvironment::process());

int run(const std::filesystem::path& scriptPath, const std::filesystem::path& outputPath, MeshQuality quality,
        const HeadlessRunnerEnvironment& environment = HeadlessRunnerEnvironment::process());

// The script run of the process environment: the script executor over the model.
ScriptRunOutcome runScriptWithExecutor(HeadlessRenderModel& model, const std::string& scriptText);

}  // namespace HeadlessRunner

}  // namespace brenmoor
