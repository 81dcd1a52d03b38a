/*
 * Checks how a Python module is described without being run: its version, its summary and its
 * factory functions with their parameters, defaults and choices. The scan tests write a module to
 * a temporary folder and pass it to scanModule, which has Python read the source and report back.
 * The report tests skip Python and hand JSON text straight to readScanReport, or runner errors to
 * reflectedForm. Failures from either route arrive as one error type whose description is
 * compared.
 */
#include <gtest/gtest.h>

#include "Commands/PythonRunnerError.hpp"
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "ComponentLibrary/ComponentLibraryCatalogError.hpp"
#include "LibraryTestSupport.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

class LibraryScanTest : public TempFolderTest {
protected:
    // The library name is handed in and not taken from the path, so it comes back as shapes
    // wherever the module lies.
    ScannedLibraryModule scan(const fs::path& module) const {
        return ComponentLibraryCatalog::scanModule(module, "shapes", sourcePythonFolder());
    }
    // Turns a refusal into its text. An exception of another type is not caught here and fails the
    // test.
    std::string scanError(const fs::path& module) const {
        try {
            scan(module);
        } catch (const ComponentLibraryCatalogError& error) {
            return error.description();
        }
        return "no error";
    }
};

using Parameter = LibraryFactoryParameter;
using Texts = std::vector<std::string>;

TEST_F(LibraryScanTest, ReadsFactoriesParametersDefaultsAndChoicesWithoutRunningTheModule) {
    // Running the module would show in one of two ways: the import of a missing module would raise
    // an error, or, if that were tolerated, the open call would leave ran.txt behind.
    const auto marker = folder_ / "ran.txt";
    const auto module = folder_ / "gears.py";
    writeLibraryFile(module, R"PY(
"""

   Gears and racks.
   More about them.
"""
import a_module_that_is_nowhere
open(")PY" + marker.string() + R"PY(", "w").write("ran")
__library_version__ = "1.4"
PARAM_CHOICES = {
    "*": {"quality": ["coarse", "medium"], "flags": [True, -1, "a"], "empty": [None]},
    "gear": {"quality": ["fine"]},
    "skipped": ["not", "a", "dict"],
}

def gear(cad, teeth=12, name="spur", quality="fine", *, hidden=1):
    return None

def rack(cad, length, quality="coarse", flags=0x10, *rest, **options):
    """
    Straight rack.

    Details follow."""

def _priv(cad, size=1): pass
def f(x, cad): pass
async def a(cad): pass
def p(cad, /, x): pass
class K:
    def method(cad, x): pass
if True:
    def nested(cad): pass
)PY");

    const auto scanned = scan(module);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(scanned.libraryName, "shapes");
    EXPECT_EQ(scanned.moduleName, "gears");
    EXPECT_EQ(scanned.version, "1.4");
    // The summary is the first line of the docstring that holds text, without its indentation.
    EXPECT_EQ(scanned.summary, "Gears and racks.");
    // Two definitions count. Left out are _priv for its underscore, f because cad is not its first
    // parameter, a as async, p because its cad is positional-only, and method and nested because
    // they do not stand directly at module level.
    ASSERT_EQ(scanned.factories.size(), 2u);

    const auto& gear = scanned.factories[0];
    EXPECT_EQ(gear.name, "gear");
    EXPECT_EQ(gear.summary, std::nullopt);
    // cad itself and the keyword-only hidden are not listed. Defaults are given as source text, so
    // strings carry double quotes. The choices under gear replace those under * for the same
    // parameter, which leaves "fine" alone.
    EXPECT_EQ(gear.parameters, (std::vector<Parameter>{{"teeth", "12", std::nullopt},
                                                       {"name", "\"spur\"", std::nullopt},
                                                       {"quality", "\"fine\"", Texts{"\"fine\""}}}));

    const auto& rack = scanned.factories[1];
    EXPECT_EQ(rack.name, "rack");
    EXPECT_EQ(rack.summary, "Straight rack.");
    // rack has no choices of its own, so those under * apply. Without a default length has none to
    // show, 0x10 is reported as 16, and of the flags True, -1 and "a" the string alone is kept.
    // The starred parameters are not listed.
    EXPECT_EQ(rack.parameters, (std::vector<Parameter>{{"length", std::nullopt, std::nullopt},
                                                       {"quality", "\"coarse\"", Texts{"\"coarse\"", "\"medium\""}},
                                                       {"flags", "16", Texts{"\"a\""}}}));
}

TEST_F(LibraryScanTest, VersionIsTheLastConstantAssignment) {
    struct Case {
        const char* text;
        std::optional<std::string> version;
    };
    // A number becomes text, and a chained assignment counts too. A value taken from another name
    // is not followed, so RELEASE gives no version even though its own value is a constant.
    const Case cases[] = {
        {"__library_version__ = '1.4'\n", "1.4"},
        {"__library_version__ = 2\n", "2"},
        {"RELEASE = '3'\n__library_version__ = RELEASE\n", std::nullopt},
        {"__library_version__ = '1.0'\n__library_version__ = '1.1'\n", "1.1"},
        {"x = __library_version__ = '5'\n", "5"},
        {"def f(cad): pass\n", std::nullopt},
    };
    const auto module = folder_ / "m.py";
    for (const auto& c : cases) {
        writeLibraryFile(module, c.text);
        EXPECT_EQ(scan(module).version, c.version) << c.text;
    }
}

TEST_F(LibraryScanTest, PathWithQuoteBackslashAndAccentScans) {
    // The quote and the backslash would end or alter a Python string if the path were pasted into
    // code unescaped, and the accented letter needs a consistent encoding on its way to Python.
    const auto module = folder_ / "we\"ird\\ \xc3\xa9" / "part.py";
    writeLibraryFile(module, "def part(cad, size=3):\n    '''A part.'''\n");
    const auto scanned = scan(module);
    ASSERT_EQ(scanned.factories.size(), 1u);
    EXPECT_EQ(scanned.factories[0].parameters, (std::vector<Parameter>{{"size", "3", std::nullopt}}));
}

TEST_F(LibraryScanTest, FailuresCarryTheirReason) {
    // A missing file has a message of its own, with the file name but not the folder, and without
    // the scan failure prefix.
    EXPECT_EQ(scanError(folder_ / "nope.py"), "Cannot read library module nope.py");

    writeLibraryFile(folder_ / "broken.py", "def f(cad:\n");
    // The text in between comes from Python and varies with its version, so just the start, the
    // end and the name of the error are compared.
    const auto broken = scanError(folder_ / "broken.py");
    EXPECT_TRUE(broken.starts_with("Library module scan failed: executionFailed(stderr: \"")) << broken;
    EXPECT_NE(broken.find("SyntaxError"), std::string::npos) << broken;
    EXPECT_TRUE(broken.ends_with(", exitCode: 1)")) << broken;

    writeLibraryFile(folder_ / "ok.py", "def f(cad): pass\n");
    try {
        // The module is valid, so the refusal can come from nothing but the absent Python folder.
        ComponentLibraryCatalog::scanModule(folder_ / "ok.py", "shapes", std::nullopt);
        ADD_FAILURE() << "scanned without a resource folder";
    } catch (const ComponentLibraryCatalogError& error) {
        EXPECT_EQ(error.description(), "Library module scan failed: cannot encode module path");
    }
}

TEST(LibraryScanReport, ReadsRequiredKeysAndRefusesWhatIsMalformed) {
    // Library and module names are arguments here because the report does not carry them.
    const auto read = [](const std::string& output) {
        return ComponentLibraryCatalog::readScanReport(output, "local", "m");
    };
    // name and parameters are required in a factory. Optional keys may be missing or null, both of
    // which read as nullopt, and unknown ones such as extra and other are ignored.
    const auto module = read(R"({"factories": [{"name": "f", "parameters": [{"name": "a", "choices": ["1"]},
        {"name": "b", "defaultValue": null, "extra": 1}], "summary": null}], "other": 3})");
    EXPECT_EQ(module.version, std::nullopt);
    ASSERT_EQ(module.factories.size(), 1u);
    EXPECT_EQ(module.factories[0].parameters,
              (std::vector<Parameter>{{"a", std::nullopt, Texts{"1"}}, {"b", std::nullopt, std::nullopt}}));

    // A message quotes at most 300 characters of the output: of these 401, the bracket and the
    // first 299 letters remain.
    const std::string longOutput = "[" + std::string(400, 'x');
    // In order: valid JSON that is no object, a missing factories list, a version that is a
    // number, a factory without parameters, a parameter without a name, and text that is no JSON.
    const struct {
        std::string output;
        std::string message;
    } failures[] = {
        {"[]", "Library module scan failed: bad scanner output: []"},
        {"{\"version\": \"1\"}", "Library module scan failed: bad scanner output: {\"version\": \"1\"}"},
        {R"({"version": 2, "factories": []})",
         R"(Library module scan failed: bad scanner output: {"version": 2, "factories": []})"},
        {R"({"factories": [{"name": "f"}]})",
         R"(Library module scan failed: bad scanner output: {"factories": [{"name": "f"}]})"},
        {R"({"factories": [{"name": "f", "parameters": [{"choices": []}]}]})",
         R"(Library module scan failed: bad scanner output: {"factories": [{"name": "f", "parameters": [{"choices": []}]}]})"},
        {longOutput, "Library module scan failed: bad scanner output: " + longOutput.substr(0, 300)},
    };
    for (const auto& failure : failures) {
        try {
            read(failure.output);
            // Reached when malformed output was accepted, which would otherwise look like a pass.
            ADD_FAILURE() << "accepted " << failure.output;
        } catch (const ComponentLibraryCatalogError& error) {
            EXPECT_EQ(error.description(), failure.message);
        }
    }
}

TEST(LibraryScanReport, RunnerFailuresInTheirReflectedForm) {
    // Seconds keep a decimal point, so 30 reads 30.0, while byte counts and exit codes stay whole.
    // Inside strings, quotes, backslashes, newlines and tabs are escaped and another control
    // character is written by its code, which keeps the text on one line. Errors without values
    // are just their name.
    const struct {
        PythonRunnerError error;
        std::string text;
    } cases[] = {
        {PythonRunnerError::timedOut(30), "timedOut(seconds: 30.0)"},
        {PythonRunnerError::timedOut(2.5), "timedOut(seconds: 2.5)"},
        {PythonRunnerError::executionFailed("say \"no\"\\\n\ttab\x01", 1),
         R"(executionFailed(stderr: "say \"no\"\\\n\ttab\u{1}", exitCode: 1))"},
        {PythonRunnerError::outputLimitExceeded(67108864), "outputLimitExceeded(limitBytes: 67108864)"},
        {PythonRunnerError::pythonNotFound(), "pythonNotFound"},
        {PythonRunnerError::cancelled(), "cancelled"},
    };
    for (const auto& c : cases) EXPECT_EQ(ComponentLibraryCatalog::reflectedForm(c.error), c.text);
}

}  // namespace
