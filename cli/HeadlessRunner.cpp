#include "HeadlessRunner.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "CLIArgumentParser.hpp"
#include "CLIParseError.hpp"
#include "Commands/PythonRun.hpp"
#include "Design/Design.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/GpuDualContouring.hpp"
#include "Document/DocumentSession.hpp"
#include "Document/ZurizireVEZV3Document.hpp"
#include "InputFiles.hpp"
#include "Interrupts.hpp"
#include "Platform/AtomicFile.hpp"
#include "Platform/FileContents.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/AsciiText.hpp"
#include "Utilities/MainQueue.hpp"
#include "Utilities/Utf8.hpp"
#include "Utilities/WorkStop.hpp"
#include "Utilities/WorkerPool.hpp"

namespace brenmoor {

namespace fs = std::filesystem;

namespace {

// One write(2) per line, so lines from several threads never interleave.
void writeWhole(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

void printLine(const HeadlessRunnerEnvironment& environment, const std::string& line) {
    environment.standardOutput(line + "\n");
}

// A message that already ends its last line (Python's traceback) gets no
// empty line after it.
void printError(const HeadlessRunnerEnvironment& environment, std::string message) {
    while (!message.empty() && message.back() == '\n') message.pop_back();
    environment.standardError("Error: " + message + "\n");
}

void printUsage(const HeadlessRunnerEnvironment& environment) {
    // The text ends with a newline and the line adds one more.
    printLine(environment, std::string(CLIArgumentParser::usageText));
}

// 128 + the signal that stopped the program, or 0 when none did.
int interruptedCode(const HeadlessRunnerEnvironment& environment) {
    int signal = environment.interruption ? environment.interruption() : 0;
    return signal ? 128 + signal : 0;
}

// A path or name as the terminal shows it: a control character in a file
// name is written as an escape, never sent raw.
std::string shown(const fs::path& path) { return Utf8::escapedControls(path.string()); }

std::string lastPathComponent(const fs::path& path) { return shown(path.filename()); }

// The script text, or the reason it cannot be read as UTF-8 text.
struct ScriptText {
    std::optional<std::string> text;
    std::string reason;
};

ScriptText readScriptText(const fs::path& path) {
    errno = 0;
    auto contents = readFileContents(path);
    if (!contents) {
        std::error_code error;
        if (errno == 0 && fs::is_directory(path, error)) errno = EISDIR;
        return {std::nullopt, errno ? std::strerror(errno) : "Not a regular file"};
    }
    if (!Utf8::isValid(*contents)) return {std::nullopt, "The file is not valid UTF-8 text."};
    return {std::move(contents), {}};
}

// A switch of the mesh pipeline set from the environment: "off" or "0" turns
// it off, any other value on, and none leaves it as it is.
void installMeshSwitch(const char* variable, void (*set)(bool)) {
    const char* value = std::getenv(variable);
    if (!value) return;
    const std::string setting = AsciiText::lowercased(value);
    set(!(setting == "off" || setting == "0"));
}

// BRENMOOR_MESH_SIMPLIFICATION=off writes dual-contoured meshes as the grid
// tiles them, BRENMOOR_MESH_REFINEMENT=off leaves the triangles that stray
// from the surface unsplit: both for comparison.
void installMeshSwitches() {
    installMeshSwitch("BRENMOOR_MESH_SIMPLIFICATION", BodyMeshPipeline::setSimplifies);
    installMeshSwitch("BRENMOOR_MESH_REFINEMENT", BodyMeshPipeline::setRefines);
}

// BRENMOOR_VERBOSE: any non-empty value shows every log entry on standard
// error, "mesh" (any case) only the mesh category. The level is an
// in-process override: the stored setting is never rewritten.
void installVerboseLogging(const HeadlessRunnerEnvironment& environment) {
    const char* value = std::getenv("BRENMOOR_VERBOSE");
    if (!value || !*value) return;
    AppLogSettings::setOverride(AppLogLevel::debug);
    const bool meshOnly = AsciiText::lowercased(value) == "mesh";
    LineWriter standardError = environment.standardError;
    AppLogger::setSink([meshOnly, standardError](AppLogLevel, AppLogCategory category, const std::string& message,
                                                 std::chrono::system_clock::time_point) {
        if (meshOnly && category != AppLogCategory::mesh) return;
        standardError("[" + rawValue(category) + "] " + message + "\n");
    });
}

// Tries the output folder (a temporary file made and removed) so that an
// unwritable destination fails before the script runs, with the text the
// write would give.
std::optional<std::string> outputProblem(const fs::path& outputPath) {
    // A folder in the file's place would fail only at the final rename.
    std::error_code error;
    if (fs::is_directory(outputPath, error)) {
        return "Could not write \"" + outputPath.string() + "\": " + std::strerror(EISDIR);
    }
    try {
        AtomicFileWriter probe(outputPath);
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return std::nullopt;
}

// Whether an input is a script (".py") or a project bundle by its name.
bool isRenderableInput(const fs::path& input) {
    return ZurizireVEZV3Document::isBundleURL(input) || AsciiText::lowercased(input.extension().string()) == ".py";
}

// The output's folder resolved, the name itself not: a final link is
// replaced by the write, never followed.
fs::path resolvedOutput(const fs::path& output) {
    std::error_code error;
    const fs::path folder = fs::weakly_canonical(fs::absolute(output, error).parent_path(), error);
    return folder / output.filename();
}

// Whether writing the output would replace the input script, or any file
// inside an input bundle or reached through its links.
bool overwritesInput(const fs::path& input, const fs::path& output) {
    if (InputFiles(input).takenBy(output)) return true;
    std::error_code error;
    const fs::path script = fs::weakly_canonical(fs::absolute(input, error), error);
    const fs::path target = resolvedOutput(output);
    if (!ZurizireVEZV3Document::isBundleURL(input)) return target == script;
    auto [end, rest] = std::mismatch(script.begin(), script.end(), target.begin(), target.end());
    return end == script.end() && rest != target.end();
}

// Thrown before the output takes its place when a stop was asked for meanwhile.
struct ExportStopped {};

// One input's render, from its checks to its file.
int render(const fs::path& scriptPath, const fs::path& outputPath, MeshQuality quality,
           const HeadlessRunnerEnvironment& environment);

HeadlessRenderModel makeModel(const fs::path& scriptPath, const std::string& scriptText, MeshQuality quality,
                              const HeadlessRunnerEnvironment& environment) {
    auto document = std::make_shared<ZurizireVEZV3Document>(scriptText);
    document->design->meshQuality = quality;
    HeadlessRenderModel model;
    model.session = DocumentSession::createHeadless(std::move(document), scriptPath);
    model.design = model.session->design();
    model.progress = environment.standardError;
    return model;
}

}  // namespace

HeadlessRunnerEnvironment HeadlessRunnerEnvironment::process() {
    return {[](std::string_view line) { writeWhole(STDOUT_FILENO, line); },
            [](std::string_view line) { writeWhole(STDERR_FILENO, line); },
            HeadlessRunner::runScriptWithExecutor,
            [](const std::string& text, const fs::path& scriptFile, const std::optional<fs::path>& folder) {
                PythonTranslationStep step;
                step.setOwnSignalsCancel(false);
                return step.startAhead(text, folder, scriptFile.string());
            },
            Interrupts::receivedSignal,
            Interrupts::stop()};
}

int HeadlessRunner::main(const std::vector<std::string>& arguments, const HeadlessRunnerEnvironment& environment) {
    // Graphics-processor pipelines get ready while the scripts are translated
    // (meshing waits for them in this mode), on a worker the main queue
    // starts while it waits for Python: nothing delays Python's start.
    MainQueue::post([] { WorkerPool::shared().async(GpuDualContouring::warmUp); });

    CLIArguments parsed;
    try {
        parsed = CLIArgumentParser::parse(arguments);
    } catch (const CLIParseError& error) {
        printError(environment, Utf8::escapedControls(error.description()));
        printUsage(environment);
        return 1;
    }
    if (parsed.helpRequested) {
        printUsage(environment);
        return 0;
    }
    int code = 0;
    for (const auto& input : parsed.scriptPaths) {
        fs::path output = CLIArgumentParser::outputURL(input, parsed.outputPath);
        code = std::max(code, run(input, output, parsed.quality, environment));
        if (int interrupted = interruptedCode(environment)) return interrupted;
    }
    // A forced route that fell back says why: the parts came from the processor.
    if (const auto failure = GpuDualContouring::forcedRouteFailure())
        environment.standardError("Warning: " + *failure + "\n");
    return code;
}

int HeadlessRunner::run(const fs::path& scriptPath, const fs::path& outputPath, MeshQuality quality,
                        const HeadlessRunnerEnvironment& environment) {
    const WorkStop::Scope scope(environment.stop);
    try {
        return render(scriptPath, outputPath, quality, environment);
    } catch (const WorkStopped&) {
        // Stopped in a long loop: whatever it was making is dropped unwritten.
        return std::max(interruptedCode(environment), 1);
    }
}

namespace {

int render(const fs::path& scriptPath, const fs::path& outputPath, MeshQuality quality,
           const HeadlessRunnerEnvironment& environment) {
    const std::string name = lastPathComponent(scriptPath);
    if (!isRenderableInput(scriptPath)) {
        printError(environment, "'" + shown(scriptPath) + "' is not a Python script or a project bundle.");
        return 1;
    }
    if (overwritesInput(scriptPath, outputPath)) {
        printError(environment,
                   "The output '" + shown(outputPath) + "' would overwrite the input '" + shown(scriptPath) + "'.");
        return 1;
    }
    ScriptText script = readScriptText(ZurizireVEZV3Document::mainScriptURL(scriptPath));
    if (!script.text) {
        printError(environment, ZurizireVEZV3Document::isBundleURL(scriptPath)
                                    ? "'" + name + "' has no main.py — not a valid ZurizireVEZ project bundle."
                                    : "Cannot read '" + shown(scriptPath) + "': " + script.reason);
        return 1;
    }
    printLine(environment, "Rendering " + name + "...");
    if (auto problem = outputProblem(outputPath)) {
        printError(environment, "Export failed: " + Utf8::escapedControls(*problem));
        return 1;
    }
    installVerboseLogging(environment);
    installMeshSwitches();

    // Python starts first: the model is built while it runs.
    PythonTranslationStep::RunAhead pythonRun;
    if (environment.scriptStart) {
        pythonRun = environment.scriptStart(*script.text, ZurizireVEZV3Document::mainScriptURL(scriptPath),
                                            ZurizireVEZV3Document::contentRoot(scriptPath));
    }
    HeadlessRenderModel model = makeModel(scriptPath, *script.text, quality, environment);
    const std::shared_ptr<PythonRun> python = pythonRun.run();
    model.pythonRunAhead = std::move(pythonRun);
    if (int interrupted = interruptedCode(environment)) return interrupted;
    // The worker threads start while Python does: the script run's loop
    // serves the main queue while Python works.
    MainQueue::post([] { WorkerPool::shared(); });
    ScriptRunOutcome outcome = environment.scriptRun(model, *script.text);
    if (python && python->isFinished() && python->outputLeftOpen()) {
        printLine(environment, "Warning: a process started by the script kept its output open; ignored.");
    }
    // A stopped run ends without an error and without a file.
    if (int interrupted = interruptedCode(environment)) return interrupted;
    if (!outcome.succeeded) {
        printError(environment, "Script failed: " + outcome.lastError.value_or("Unknown error"));
        return 1;
    }
    const auto& unsolved = outcome.unsolvedSketches;
    for (const auto& warning : outcome.warnings) {
        if (std::find(unsolved.begin(), unsolved.end(), warning) == unsolved.end()) {
            environment.standardError("Warning: " + warning + "\n");
        }
    }
    // A part made from a sketch that could not be solved is not the part the
    // script describes: nothing is written.
    if (!unsolved.empty()) {
        for (const auto& problem : unsolved) printError(environment, problem);
        return 1;
    }

    model.design->refreshDerivedGeometry();
    std::vector<std::string> leftOut;
    // The meshes are read from the bodies once, into the form the package
    // writes, which the checks and the write below share.
    const std::vector<MeshExportEntry> entries =
        ThreeMFExporter::entriesWithMeshes(ThreeMFExporter::writtenEntries(model.design->bodies()), leftOut);
    for (const auto& body : leftOut) printLine(environment, "Warning: " + ThreeMFExporter::emptyMeshWarning(body));
    if (entries.empty()) {
        printError(environment, "No bodies produced by " + name + ".");
        return 2;
    }
    try {
        // A mesh the write refuses has no topology worth a warning.
        ThreeMFExporter::checkMeshesWritable(entries);
    } catch (const std::exception& failure) {
        printError(environment, std::string("Export failed: ") + failure.what());
        return 1;
    }
    for (const auto& suspicious : ThreeMFExporter::suspiciousSummaries(entries, true)) {
        printLine(environment, "Warning: " + suspicious.name + ": " + suspicious.report.summary());
    }
    ThreeMFExporter::ThreeMFWriteOptions options;
    options.eachPositionOnce = true;
    options.beforeCommit = [&environment] {
        if (interruptedCode(environment)) throw ExportStopped{};
    };
    // Said before the write: a FIFO without a reader keeps it waiting here.
    AppLogger::debug(AppLogCategory::mesh, "Writing " + shown(outputPath) + "…");
    try {
        environment.writeModelFile(entries, outputPath, options);
    } catch (const ExportStopped&) {
        return interruptedCode(environment);
    } catch (const std::exception& failure) {
        printError(environment, "Export failed: " + Utf8::escapedControls(failure.what()));
        return 1;
    }
    // Written is written: a stop asked for from here on still ends the
    // program with its code, and the line says the file is there.
    printLine(environment, "Exported " + std::to_string(entries.size()) + " body(s) → " + shown(outputPath));
    return 0;
}

}  // namespace

}  // namespace brenmoor
