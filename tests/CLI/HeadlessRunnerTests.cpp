/*
 * Runs the headless renderer from its arguments to the written 3MF package, with the script
 * executor replaced by a fake. The fixture fills a HeadlessRunnerEnvironment with callbacks that
 * store output lines, count runs and note what Python would have been started on; the words in a
 * script's text tell the fake which ready-made bodies to add. The export itself is real, so the
 * tests compare messages, exit codes and the files on disk. Settings file, log sink and log
 * override are shared by the process and are reset after each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "CLIArgumentParser.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "HeadlessRunner.hpp"
#include "Platform/FileContents.hpp"
#include "TempFolderTest.hpp"
#include "Utilities/AppLogger.hpp"
#include "Utilities/UserDefaults.hpp"
#include "Utilities/Uuid.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// A closed tetrahedron: no topology warning.
std::shared_ptr<const ExtrudedMesh> tetrahedron() {
    // Each of the six edges is used by two triangles, in opposite directions: edge 0–1 runs 1→0 in
    // the first and 0→1 in the second.
    auto mesh = std::make_shared<ExtrudedMesh>();
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    mesh->indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    return mesh;
}

std::shared_ptr<const ExtrudedMesh> openTriangle() {
    auto mesh = std::make_shared<ExtrudedMesh>();
    mesh->vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    mesh->indices = {0, 1, 2};
    return mesh;
}

// A closed tetrahedron with a fin: one more triangle on an edge, its third
// corner apart. The tetrahedron's faces come with their own copies of the
// corners, as an exact mesher gives them; the package merges them.
std::shared_ptr<const ExtrudedMesh> finnedTetrahedron() {
    auto mesh = std::make_shared<ExtrudedMesh>();
    const Eigen::Vector3f corners[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::uint32_t faces[] = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    // One new vertex per index gives 12 vertices, numbered in the order of use, with no triangle
    // sharing a corner with another until equal positions are merged.
    for (std::uint32_t k : faces) {
        mesh->indices.push_back(static_cast<std::uint32_t>(mesh->vertices.size()));
        mesh->vertices.push_back(corners[k]);
    }
    mesh->vertices.push_back({-1, -1, 0});
    // Vertices 0 and 1 are copies of corners 0 and 2, and the last is number 12, the fin's tip,
    // pushed just before. After merging, the edge between corners 0 and 2 carries two faces and
    // the fin, which is the one non-manifold edge; the fin's edges to the tip are the two boundary
    // edges.
    mesh->indices.insert(mesh->indices.end(), {0, 1, static_cast<std::uint32_t>(mesh->vertices.size() - 1)});
    return mesh;
}

void addMeshedBody(Design& design, const std::shared_ptr<Design>& owner, const std::string& name,
                   std::shared_ptr<const ExtrudedMesh> mesh) {
    auto body = ExtrudedBody::create(
        Uuid(), name, SketchProfile{0, {{0, 0}, {1, 0}, {0, 1}}, std::nullopt, std::nullopt, std::nullopt},
        owner->variables().makeVarRef(5), ExtrusionDirection::positive);
    body->setMesh(std::move(mesh));
    design.bodies().addBody(body);
}

// Records both channels and stands in for the script executor: each script
// text names what the fake run does.
class HeadlessRunnerTest : public TempFolderTest {
protected:
    // Points the shared settings at a file inside the temporary folder that nothing here creates,
    // so a later check can tell whether a run saved anything. The callbacks capture this, which
    // holds because the environment is a member of the same fixture.
    void SetUp() override {
        TempFolderTest::SetUp();
        settingsBefore_ = UserDefaults::standard().file();
        UserDefaults::standard().setFile(folder_ / "config" / "settings.json");
        environment_.standardOutput = [this](std::string_view line) { record(out_, line); };
        environment_.standardError = [this](std::string_view line) { record(err_, line); };
        environment_.scriptRun = [this](HeadlessRenderModel& model, const std::string& text) {
            ++runs_;
            seenWorkingDirectory_ = model.design->workingDirectory();
            seenQuality_ = model.design->meshQuality;
            return fakeRun(model, text);
        };
        environment_.scriptStart = [this](const std::string& text, const fs::path& file,
                                          const std::optional<fs::path>& folder) {
            // Notes the request and returns a default RunAhead, so no Python process is started by
            // this callback.
            starts_.push_back({text, file, folder});
            return PythonTranslationStep::RunAhead();
        };
    }
    void TearDown() override {
        AppLogger::setSink(nullptr);
        AppLogSettings::setOverride(std::nullopt);
        ::unsetenv("BRENMOOR_VERBOSE");
        UserDefaults::standard().setFile(settingsBefore_);
        TempFolderTest::TearDown();
    }

    // Failures are checked first and return early; the other words are searched for anywhere in
    // the text and add up, so "body open" gives a plate and a sheet. A text with none of them,
    // such as "nothing", succeeds without a body. New words must not be contained in texts already
    // in use.
    static ScriptRunOutcome fakeRun(HeadlessRenderModel& model, const std::string& text) {
        if (text.starts_with("fail:")) return {.succeeded = false, .lastError = text.substr(5)};
        if (text == "fail") return {.succeeded = false};
        if (text.starts_with("log")) {
            // Two categories and two levels, so that the verbose test can tell a filter by
            // category from one that lets everything through.
            AppLogger::info(AppLogCategory::script, "Executing script...");
            AppLogger::info(AppLogCategory::mesh, "Queued 1 mesh job(s) for generation.");
            AppLogger::debug(AppLogCategory::mesh, "fine detail");
        }
        if (text.find("body") != std::string::npos) addMeshedBody(*model.design, model.design, "plate", tetrahedron());
        if (text.find("open") != std::string::npos) addMeshedBody(*model.design, model.design, "sheet", openTriangle());
        if (text.find("fin") != std::string::npos) {
            // As a pipeline that checked the mesh before its seams were
            // merged would store it: clean.
            addMeshedBody(*model.design, model.design, "finned", finnedTetrahedron());
            model.design->bodies().extrudedBodies().back()->setMeshValidation(MeshValidationReport{1, 0, 0});
        }
        if (text.find("empty") != std::string::npos) {
            addMeshedBody(*model.design, model.design, "nothing", std::make_shared<ExtrudedMesh>());
        }
        return {.succeeded = true};
    }

    // Creates the folders on the way, so a name like gear.bmcad/main.py makes a whole bundle.
    // Binary mode keeps the bytes as given, and the stream closes at the end of its statement,
    // before the path is used.
    fs::path script(const std::string& name, const std::string& text) {
        fs::path path = folder_ / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // The lock allows callbacks from several threads; the tests read and clear the vectors without
    // it, once the run has returned.
    void record(std::vector<std::string>& lines, std::string_view line) {
        std::lock_guard lock(mutex_);
        lines.emplace_back(line);
    }

    std::vector<std::string> out_, err_;
    std::mutex mutex_;
    HeadlessRunnerEnvironment environment_;
    int runs_ = 0;
    // What Python was started on ahead of each run.
    struct Start {
        std::string text;
        fs::path file;
        std::optional<fs::path> folder;
        bool operator==(const Start&) const = default;
    };
    std::vector<Start> starts_;
    std::optional<fs::path> seenWorkingDirectory_;
    MeshQuality seenQuality_ = MeshQuality::standard;
    fs::path settingsBefore_;
};

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(HeadlessRunnerTest, ARenderedScriptIsWrittenBesideItAndReported) {
    fs::path input = script("parts/gear.py", "body");
    int code = HeadlessRunner::main({input.string(), "--quality", "high"}, environment_);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out_, (Lines{"Rendering gear.py...\n",
                           "Exported 1 body(s) → " + (folder_ / "parts" / "gear.3mf").string() + "\n"}));
    EXPECT_TRUE(err_.empty());
    EXPECT_EQ(seenWorkingDirectory_, folder_ / "parts");
    // Differs from the member's initial standard, so a quality lost on the way would show.
    EXPECT_EQ(seenQuality_, MeshQuality::high);
    auto package = readFileContents(folder_ / "parts" / "gear.3mf");
    ASSERT_TRUE(package);
    // A 3MF file is a ZIP package, and those begin with the letters PK.
    EXPECT_TRUE(package->starts_with("PK"));
}

TEST_F(HeadlessRunnerTest, RefusedArgumentsPrintTheErrorAndTheUsage) {
    EXPECT_EQ(HeadlessRunner::main({}, environment_), 1);
    EXPECT_EQ(err_, (Lines{"Error: No script files specified.\n"}));
    EXPECT_EQ(out_, (Lines{std::string(CLIArgumentParser::usageText) + "\n"}));

    out_.clear();
    err_.clear();
    fs::path input = script("a.py", "body");
    EXPECT_EQ(HeadlessRunner::main({input.string(), "--verbose"}, environment_), 1);
    EXPECT_EQ(err_, (Lines{"Error: Unknown option '--verbose'.\n"}));
    EXPECT_EQ(out_.size(), 1u);
    EXPECT_EQ(runs_, 0);

    out_.clear();
    err_.clear();
    EXPECT_EQ(HeadlessRunner::main({"--help"}, environment_), 0);
    EXPECT_EQ(out_, (Lines{std::string(CLIArgumentParser::usageText) + "\n"}));
    EXPECT_TRUE(err_.empty());
}

TEST_F(HeadlessRunnerTest, FailuresOfOneInputGiveTheirMessageAndCode) {
    struct Case {
        std::string text;
        int code;
        Lines err;
    };
    // Code 1 stands for a script that failed, 2 for one that ran well but left no body.
    const std::vector<Case> cases = {
        {"fail:Execution error: boom", 1, {"Error: Script failed: Execution error: boom\n"}},
        {"fail", 1, {"Error: Script failed: Unknown error\n"}},
        {"nothing", 2, {"Error: No bodies produced by in.py.\n"}},
    };
    for (const auto& c : cases) {
        out_.clear();
        err_.clear();
        fs::path input = script("in.py", c.text);
        EXPECT_EQ(HeadlessRunner::run(input, folder_ / "in.3mf", MeshQuality::standard, environment_), c.code)
            << c.text;
        EXPECT_EQ(out_, (Lines{"Rendering in.py...\n"})) << c.text;
        EXPECT_EQ(err_, c.err) << c.text;
        // The destination is tried before the script runs, so that trial must leave nothing behind
        // when the run then fails.
        EXPECT_FALSE(fs::exists(folder_ / "in.3mf")) << c.text;
    }
}

TEST_F(HeadlessRunnerTest, UnreadableInputsFailBeforeRendering) {
    fs::create_directories(folder_ / "P.BMCAD");
    // 0xE9 opens a three-byte sequence in UTF-8, but a line break follows, so the text is not
    // valid.
    fs::path latin1 = script("latin1.py", "# caf\xe9\n");
    fs::create_directories(folder_ / "folder.py");
    // The extension counts as a bundle's in capitals too; folder.py lacks it and is opened as a
    // plain file, hence the different message.
    EXPECT_EQ(HeadlessRunner::run(folder_ / "P.BMCAD", folder_ / "P.3mf", MeshQuality::standard, environment_), 1);
    EXPECT_EQ(HeadlessRunner::run(latin1, folder_ / "l.3mf", MeshQuality::standard, environment_), 1);
    EXPECT_EQ(HeadlessRunner::run(folder_ / "folder.py", folder_ / "f.3mf", MeshQuality::standard, environment_), 1);
    EXPECT_EQ(err_, (Lines{"Error: 'P.BMCAD' has no main.py — not a valid ZurizireVEZ project bundle.\n",
                           "Error: Cannot read '" + latin1.string() + "': The file is not valid UTF-8 text.\n",
                           "Error: Cannot read '" + (folder_ / "folder.py").string() + "': Is a directory\n"}));
    // Not even the line naming the input is printed: reading comes before it.
    EXPECT_TRUE(out_.empty());
    EXPECT_EQ(runs_, 0);
    EXPECT_TRUE(starts_.empty());
}

TEST_F(HeadlessRunnerTest, ABundleRunsItsMainScriptInTheBundleFolder) {
    script("gear.bmcad/main.py", "body");
    int code = HeadlessRunner::main({(folder_ / "gear.bmcad").string()}, environment_);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(seenWorkingDirectory_, folder_ / "gear.bmcad");
    EXPECT_EQ(starts_, (std::vector<Start>{{"body", folder_ / "gear.bmcad" / "main.py", folder_ / "gear.bmcad"}}));
    // The package lands beside the bundle, not inside it, although the script works inside.
    EXPECT_TRUE(fs::exists(folder_ / "gear.3mf"));
    EXPECT_EQ(out_.front(), "Rendering gear.bmcad...\n");
}

TEST_F(HeadlessRunnerTest, EveryInputIsTriedAndTheHighestCodeWins) {
    fs::path empty = script("empty.py", "nothing");
    fs::create_directories(folder_ / "P.BMCAD");
    fs::path good = script("good.py", "body");
    // The inputs give 2, 1 and 0 in this order, so returning the last code would fail here, and
    // stopping at the first failure would lose the lines checked below.
    int code = HeadlessRunner::main({empty.string(), (folder_ / "P.BMCAD").string(), good.string()}, environment_);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(err_, (Lines{"Error: No bodies produced by empty.py.\n",
                           "Error: 'P.BMCAD' has no main.py — not a valid ZurizireVEZ project bundle.\n"}));
    EXPECT_EQ(out_.back(), "Exported 1 body(s) → " + (folder_ / "good.3mf").string() + "\n");
}

TEST_F(HeadlessRunnerTest, AnUnwritableDestinationFailsBeforeTheScriptRuns) {
    fs::path input = script("a.py", "body");
    fs::path output = folder_ / "missing" / "a.3mf";
    EXPECT_EQ(HeadlessRunner::run(input, output, MeshQuality::standard, environment_), 1);
    EXPECT_EQ(out_, (Lines{"Rendering a.py...\n"}));
    EXPECT_EQ(err_, (Lines{"Error: Export failed: Could not write \"" + output.string() +
                           "\": No such file or directory\n"}));
    EXPECT_EQ(runs_, 0);
    EXPECT_FALSE(fs::exists(folder_ / "missing"));

    err_.clear();
    fs::create_directory(folder_ / "taken.3mf");
    EXPECT_EQ(HeadlessRunner::run(input, folder_ / "taken.3mf", MeshQuality::standard, environment_), 1);
    EXPECT_EQ(err_, (Lines{"Error: Export failed: Could not write \"" + (folder_ / "taken.3mf").string() +
                           "\": Is a directory\n"}));
    EXPECT_EQ(runs_, 0);
    EXPECT_TRUE(starts_.empty()) << "Python never started";
}

TEST_F(HeadlessRunnerTest, SuspiciousMeshesWarnAndAreStillWritten) {
    fs::path input = script("a.py", "body open");
    EXPECT_EQ(HeadlessRunner::run(input, folder_ / "a.3mf", MeshQuality::standard, environment_), 0);
    // An assertion, because the next lines index into the list. The closed plate gives no line, so
    // the three are the input, the sheet's warning and the export.
    ASSERT_EQ(out_.size(), 3u);
    EXPECT_TRUE(out_[1].starts_with("Warning: sheet: ")) << out_[1];
    EXPECT_EQ(out_[2], "Exported 2 body(s) → " + (folder_ / "a.3mf").string() + "\n");
}

TEST_F(HeadlessRunnerTest, TheWarningsDescribeTheMeshesAsWritten) {
    // The fin's edge is used three times and its two other edges once, in
    // the written mesh, whatever the stored report says; an empty mesh is
    // named and not counted.
    fs::path input = script("a.py", "body fin empty");
    EXPECT_EQ(HeadlessRunner::run(input, folder_ / "a.3mf", MeshQuality::standard, environment_), 0);
    // The empty body is named ahead of the finned one though it was added after it, and the plate
    // is clean: three bodies, two warnings, two exported.
    EXPECT_EQ(out_, (Lines{"Rendering a.py...\n", "Warning: nothing: the mesh is empty; the body is not exported.\n",
                           "Warning: finned: 2 boundary edges, 1 non-manifold edges\n",
                           "Exported 2 body(s) → " + (folder_ / "a.3mf").string() + "\n"}));

    out_.clear();
    // With its one body empty, a script ends like one that made none: code 2 and no file.
    EXPECT_EQ(HeadlessRunner::run(script("b.py", "empty"), folder_ / "b.3mf", MeshQuality::standard, environment_), 2);
    EXPECT_EQ(out_, (Lines{"Rendering b.py...\n", "Warning: nothing: the mesh is empty; the body is not exported.\n"}));
    EXPECT_EQ(err_, (Lines{"Error: No bodies produced by b.py.\n"}));
    EXPECT_FALSE(fs::exists(folder_ / "b.3mf"));
}

TEST_F(HeadlessRunnerTest, VerboseLoggingGoesToStandardErrorWithoutTouchingSettings) {
    struct Case {
        const char* value;
        Lines err;
    };
    fs::path input = script("a.py", "log body");
    // Said before the write, where a FIFO without a reader would hold it.
    const std::string writing = "[mesh] Writing " + (folder_ / "a.3mf").string() + "\u2026\n";
    // Set but empty means silent; a category name, here in capitals, lets through that category
    // with its debug lines; 1 lets both categories through.
    const std::vector<Case> cases = {
        {"", {}},
        {"MESH", {"[mesh] Queued 1 mesh job(s) for generation.\n", "[mesh] fine detail\n", writing}},
        {"1",
         {"[script] Executing script...\n", "[mesh] Queued 1 mesh job(s) for generation.\n", "[mesh] fine detail\n",
          writing}},
    };
    for (const auto& c : cases) {
        err_.clear();
        ::setenv("BRENMOOR_VERBOSE", c.value, 1);
        EXPECT_EQ(HeadlessRunner::run(input, folder_ / "a.3mf", MeshQuality::standard, environment_), 0);
        AppLogger::setSink(nullptr);
        AppLogSettings::setOverride(std::nullopt);
        EXPECT_EQ(err_, c.err) << c.value;
    }
    // Verbosity is an override for the process and must not be saved as a setting.
    EXPECT_FALSE(fs::exists(folder_ / "config" / "settings.json"));
}

TEST_F(HeadlessRunnerTest, AMultiLineErrorEndsWithItsLastLine) {
    // The message already ends in a line break, and the reported text must end in that one rather
    // than two.
    fs::path input = script("in.py", "fail:Execution error: Traceback (most recent call last):\nValueError: boom\n");
    EXPECT_EQ(HeadlessRunner::run(input, folder_ / "in.3mf", MeshQuality::standard, environment_), 1);
    EXPECT_EQ(err_, (Lines{"Error: Script failed: Execution error: Traceback (most recent call last):\n"
                           "ValueError: boom\n"}));
}

TEST_F(HeadlessRunnerTest, AStopRequestEndsTheRunWithoutAFileAndSkipsTheRest) {
    int signal = 0;
    environment_.interruption = [&signal] { return signal; };
    // A copy of the fixture's callback; calling environment_.scriptRun from within its replacement
    // would call itself without end.
    auto run = environment_.scriptRun;
    environment_.scriptRun = [&](HeadlessRenderModel& model, const std::string& text) {
        auto outcome = run(model, text);
        signal = 15;  // SIGTERM while the script ran: the run ends without error
        return outcome;
    };
    fs::path first = script("first.py", "body");
    fs::path second = script("second.py", "body");
    // 128 + 15, the usual exit code for a program ended by SIGTERM.
    EXPECT_EQ(HeadlessRunner::main({first.string(), second.string()}, environment_), 143);
    EXPECT_EQ(out_, (Lines{"Rendering first.py...\n"}));
    EXPECT_TRUE(err_.empty());
    EXPECT_FALSE(fs::exists(folder_ / "first.3mf"));
    EXPECT_EQ(runs_, 1);
}

// A stop that arrives while the file is written: before the file takes its
// place, the old file stays whole and no temporary is left; once it has, the
// file is there and said to be, and the program still ends with the stop.
TEST_F(HeadlessRunnerTest, AStopDuringTheWriteLeavesTheOldFileWholeOrTheNewOneInPlace) {
    struct Case {
        bool beforeCommit;
        bool written;
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.beforeCommit ? "before it takes its place" : "once it has");
        out_.clear();
        int signal = 0;
        // signal lives for one pass of the loop; both callbacks that refer to it are replaced in
        // the next pass, before the next run.
        environment_.interruption = [&signal] { return signal; };
        environment_.writeModelFile = [&](const std::vector<MeshExportEntry>& entries, const fs::path& path,
                                          const ThreeMFExporter::ThreeMFWriteOptions& options) {
            // The options arrive const, so a copy gets the wrapped hook. In the first case signal
            // is 15 when the runner's own hook is called, which stops the write; in the second
            // that hook still sees 0, and signal turns 15 once exportToFile has returned with the
            // file in place.
            auto stopped = options;
            stopped.beforeCommit = [&] {
                if (c.beforeCommit) signal = 15;
                options.beforeCommit();
            };
            ThreeMFExporter::exportToFile(entries, path, stopped);
            signal = 15;
        };
        const fs::path input = script("box.py", "body");
        const fs::path output = folder_ / "box.3mf";
        std::ofstream(output, std::ios::binary) << "the old file";
        EXPECT_EQ(HeadlessRunner::main({input.string()}, environment_), 143);
        Lines out{"Rendering box.py...\n"};
        if (c.written) out.push_back("Exported 1 body(s) → " + output.string() + "\n");
        EXPECT_EQ(out_, out);
        EXPECT_EQ(readFileContents(output) == "the old file", !c.written);
        for (const auto& entry : fs::directory_iterator(folder_)) {
            // rfind with position 0 tests for a prefix: a temporary is named .box.3mf. plus more,
            // while box.3mf itself has no leading dot.
            EXPECT_NE(entry.path().filename().string().rfind(".box.3mf.", 0), 0u) << "left " << entry.path();
        }
    }
}
