/*
 * Checks how a command line is turned into inputs, an output path and a mesh quality, and where a
 * rendered file goes when no output is named. The refusal cases compare both the kind and the
 * wording of the thrown CLIParseError; the accepting ones compare paths made absolute against the
 * current directory. The fixture therefore works inside a temporary folder with known entries. The
 * current directory and HOME belong to the whole process, so whatever a test changes there is put
 * back before it ends.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CLIArgumentParser.hpp"
#include "CLIParseError.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// Runs each case in a folder holding a.py and b.py, as the current directory.
class CLIArgumentParserTest : public TempFolderTest {
protected:
    // The old directory is noted before the switch, since TearDown cannot find it out afterwards.
    // gears.bmcad is an empty folder, enough for an input that only has to exist.
    void SetUp() override {
        TempFolderTest::SetUp();
        previous_ = fs::current_path();
        for (const char* name : {"a.py", "b.py"}) std::ofstream(folder_ / name) << "\n";
        fs::create_directory(folder_ / "gears.bmcad");
        fs::current_path(folder_);
    }
    // Steps out of the folder first, so the base class does not finish while the process still
    // stands in it.
    void TearDown() override {
        fs::current_path(previous_);
        TempFolderTest::TearDown();
    }
    // Built from current_path() and not from folder_: the system reports the directory with
    // symbolic links resolved, so the two can differ in spelling where the temporary folder is
    // reached through a link.
    fs::path here(const std::string& name) const { return fs::current_path() / name; }
    fs::path previous_;
};

struct RefusedCase {
    std::vector<std::string> arguments;
    CLIParseError::Kind kind;
    std::string description;
};

}  // namespace

TEST(CLIUsageText, Is428BytesWithTheOptionDescriptionsInColumn40) {
    const std::string usage(CLIArgumentParser::usageText);
    EXPECT_EQ(usage.size(), 428u);
    EXPECT_EQ(usage.front(), '\n');
    EXPECT_EQ(usage.back(), '\n');
    // Offset 39 from the start of the option's line is column 40 counted from one. Should the
    // option be missing, both searches give npos and the difference is 0, so the check still
    // fails.
    auto line = usage.find("  -o, --output");
    EXPECT_EQ(usage.find("Output file path", line) - line, 39u);
    EXPECT_NE(usage.find("ultra   Mesh quality (default: standard)\n"), std::string::npos);
    EXPECT_NE(usage.find("\n  brenmoorcad render gears.bmcad\n"), std::string::npos);
}

TEST_F(CLIArgumentParserTest, RefusedCommandLinesReportTheFirstProblem) {
    // A trailing -o or --output counts as no script files even after a.py, whereas a trailing
    // --quality is reported as a quality with an empty name.
    const std::vector<RefusedCase> cases = {
        {{}, CLIParseError::Kind::noScriptFiles, "No script files specified."},
        {{"--quality", "high"}, CLIParseError::Kind::noScriptFiles, "No script files specified."},
        {{"a.py", "-o"}, CLIParseError::Kind::noScriptFiles, "No script files specified."},
        {{"a.py", "--output"}, CLIParseError::Kind::noScriptFiles, "No script files specified."},
        {{"a.py", "--quality"},
         CLIParseError::Kind::invalidQuality,
         "Invalid quality ''. Use: preview, standard, high, ultra."},
        {{"a.py", "--quality", "High"},
         CLIParseError::Kind::invalidQuality,
         "Invalid quality 'High'. Use: preview, standard, high, ultra."},
        {{"a.py", "--quality=fine"},
         CLIParseError::Kind::invalidQuality,
         "Invalid quality 'fine'. Use: preview, standard, high, ultra."},
        {{"missing.py"}, CLIParseError::Kind::fileNotFound, "File not found: missing.py"},
        {{"-o", "out.3mf", "a.py", "b.py"},
         CLIParseError::Kind::outputWithMultipleFiles,
         "Cannot use -o with multiple input files. Each file produces its own .3mf."},
        // Existence is checked while walking, the output rule afterwards.
        {{"-o", "out.3mf", "a.py", "c.py"}, CLIParseError::Kind::fileNotFound, "File not found: c.py"},
        // Whichever comes first is reported.
        {{"--quality", "best", "c.py"},
         CLIParseError::Kind::invalidQuality,
         "Invalid quality 'best'. Use: preview, standard, high, ultra."},
        {{"c.py", "--quality", "best"}, CLIParseError::Kind::fileNotFound, "File not found: c.py"},
        // Misspelt and unknown options must not render something else.
        {{"a.py", "--verbose"}, CLIParseError::Kind::unknownOption, "Unknown option '--verbose'."},
        {{"--qualty", "high", "a.py"}, CLIParseError::Kind::unknownOption, "Unknown option '--qualty'."},
        {{"-x", "a.py"}, CLIParseError::Kind::unknownOption, "Unknown option '-x'."},
        {{"-", "a.py"}, CLIParseError::Kind::unknownOption, "Unknown option '-'."},
        {{"a.py", "-o=x.3mf"}, CLIParseError::Kind::unknownOption, "Unknown option '-o=x.3mf'."},
        {{"~/surely-missing-brenmoor-input.py"},
         CLIParseError::Kind::fileNotFound,
         "File not found: ~/surely-missing-brenmoor-input.py"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const auto& a : c.arguments) joined += "[" + a + "]";
        try {
            CLIArgumentParser::parse(c.arguments);
            ADD_FAILURE() << joined << " was accepted";
        } catch (const CLIParseError& error) {
            EXPECT_EQ(error.kind(), c.kind) << joined;
            EXPECT_EQ(error.description(), c.description) << joined;
        }
    }
}

TEST_F(CLIArgumentParserTest, OptionsAndInputsMixInAnyOrderAndLaterOptionsWin) {
    auto parsed = CLIArgumentParser::parse({"a.py", "--quality", "high", "--quality", "preview"});
    EXPECT_EQ(parsed.scriptPaths, (std::vector<fs::path>{here("a.py")}));
    EXPECT_EQ(parsed.quality, MeshQuality::preview);
    EXPECT_FALSE(parsed.outputPath);

    parsed = CLIArgumentParser::parse({"-o", "x.3mf", "-o", "y.3mf", "a.py"});
    EXPECT_EQ(parsed.outputPath, here("y.3mf"));
    // Each parse starts from the defaults: the preview of the line before does not carry over.
    EXPECT_EQ(parsed.quality, MeshQuality::standard);

    // The value of -o is taken as typed, even when it looks like an option.
    parsed = CLIArgumentParser::parse({"-o", "--quality", "a.py"});
    EXPECT_EQ(parsed.outputPath, here("--quality"));
    // --quality was used up as the file name, so a.py is an input and not a quality, and the
    // default stays.
    EXPECT_EQ(parsed.quality, MeshQuality::standard);

    // Joined forms equal the two-word forms.
    parsed = CLIArgumentParser::parse({"--output=sub/out.3mf", "--quality=ultra", "a.py"});
    EXPECT_EQ(parsed.outputPath, here("sub/out.3mf"));
    EXPECT_EQ(parsed.quality, MeshQuality::ultra);

    // The same input twice is rendered twice; a folder is an input too.
    parsed = CLIArgumentParser::parse({"a.py", "./a.py", "gears.bmcad/"});
    // Path equality goes element by element, so ./a.py and gears.bmcad/ match only because parse
    // drops the dot and the trailing slash.
    EXPECT_EQ(parsed.scriptPaths, (std::vector<fs::path>{here("a.py"), here("a.py"), here("gears.bmcad")}));
}

TEST_F(CLIArgumentParserTest, HelpPrintsTheUsageInsteadOfRendering) {
    for (const char* help : {"-h", "--help"}) {
        // A lone help switch has no input, yet it is not refused with noScriptFiles as an empty
        // command line is.
        auto parsed = CLIArgumentParser::parse({help});
        EXPECT_TRUE(parsed.helpRequested) << help;
        EXPECT_TRUE(parsed.scriptPaths.empty()) << help;
    }
    // Problems before the switch are still reported first.
    EXPECT_THROW(CLIArgumentParser::parse({"c.py", "--help"}), CLIParseError);
}

TEST_F(CLIArgumentParserTest, TildeInputsAreLookedUpInTheHomeFolder) {
    const char* previousHome = std::getenv("HOME");
    // Copied because setenv may invalidate the pointer from getenv; afterwards previousHome serves
    // just to tell an unset HOME from an empty one.
    std::string saved = previousHome ? previousHome : "";
    ::setenv("HOME", folder_.c_str(), 1);
    auto parsed = CLIArgumentParser::parse({"~/a.py"});
    EXPECT_EQ(parsed.scriptPaths.front(), folder_ / "a.py");
    EXPECT_EQ(CLIArgumentParser::expandingTilde("~"), folder_.string());
    // A tilde counts at the start of a path and not inside it, and a name that matches no user's
    // home stays as typed.
    EXPECT_EQ(CLIArgumentParser::expandingTilde("a/~b"), "a/~b");
    EXPECT_EQ(CLIArgumentParser::expandingTilde("~no-such-user-brenmoor/x.py"), "~no-such-user-brenmoor/x.py");
    if (previousHome) {
        ::setenv("HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
}

TEST(CLIOutputURL, ReplacesTheLastExtensionBesideTheInput) {
    EXPECT_EQ(CLIArgumentParser::outputURL("/w/parts/gears.py", std::nullopt), fs::path("/w/parts/gears.3mf"));
    EXPECT_EQ(CLIArgumentParser::outputURL("/w/gears.bmcad", std::nullopt), fs::path("/w/gears.3mf"));
    // A name without an extension gets one, and of two extensions the last is replaced: a.b.py
    // gives a.b.3mf.
    EXPECT_EQ(CLIArgumentParser::outputURL("/w/gear", std::nullopt), fs::path("/w/gear.3mf"));
    EXPECT_EQ(CLIArgumentParser::outputURL("/w/a.b.py", std::nullopt), fs::path("/w/a.b.3mf"));
    EXPECT_EQ(CLIArgumentParser::outputURL("/w/gears.py", fs::path("/o/x.3mf")), fs::path("/o/x.3mf"));
}
