/*
 * Checks the text that component files and assembly scripts are made of, and the reading of the
 * validator's report on such a file. Names are first made importable, because the same name serves
 * as module, component and instance target. The parsing tests work on fixed strings, while the
 * analysis tests pass scripts to the Python validator and so need the Python fixture.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/ComponentFactoring.hpp"
#include "Commands/ComponentShape.hpp"
#include "PythonRunFixture.hpp"

using namespace brenmoor;

// A run of unfit characters becomes one underscore, while leading digits and edge underscores go:
// "42 gears" gives "gears". The two UTF-8 bytes of "ü" also make just one. When nothing is left
// the fallback is "component", and a Python keyword gets an underscore at its end.
TEST(ComponentFactoring, SanitizedNamesAreImportableModuleNames) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"  My Part-2 \n", "My_Part_2"},
        {"42 gears", "gears"},
        {"a--b c", "a_b_c"},
        {"___", "component"},
        {"", "component"},
        {"!!!", "component"},
        {"Bracket", "Bracket"},
        {"class", "class_"},
        {"None", "None_"},
        {"Grün", "Gr_n"},
    };
    for (const auto& c : cases) EXPECT_EQ(ComponentFactoring::sanitizedName(c.text), c.name) << c.text;
}

TEST(ComponentFactoring, AComponentFileWrapsTheScriptBodyAndEndsWithItsExports) {
    const std::string preamble = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n";
    EXPECT_EQ(ComponentFactoring::componentFile("x = cad.point(0, 0, 0)", "My Part", {}, {}),
              preamble + "with cad.component(\"My_Part\"):\n    x = cad.point(0, 0, 0)\n");
    // This input already starts with the preamble, which must appear once in the result and
    // outside the block. The inner blank line stays without indentation, trailing ones go, and
    // quotes in the label are escaped. The name c is exported though the body never defines it:
    // only its form is checked.
    EXPECT_EQ(ComponentFactoring::componentFile(preamble + "\nfor i in range(2):\n    p = cad.point(i, 0, 0)\n\n"
                                                           "b = 1\n\n\n",
                                                "gear", {"b", "c"}, {{"top \"1\"", "p"}}),
              preamble +
                  "with cad.component(\"gear\"):\n    for i in range(2):\n        p = cad.point(i, 0, 0)\n\n    b = 1\n"
                  "    cad.export(b)\n    cad.export(c)\n    cad.export_point(\"top \\\"1\\\"\", p)\n");
    EXPECT_EQ(
        ComponentFactoring::componentFile(preamble, "empty", {}, {}), preamble + "with cad.component(\"empty\"):\n");
    // A name that is not a Python name would write a broken file: nothing is written.
    EXPECT_THROW(ComponentFactoring::componentFile("", "c", {"two words"}, {}), CADCommandLoggerError);
    // Point exports are checked as well, and a keyword is refused like any other bad name. The
    // label beside it is free text.
    EXPECT_THROW(ComponentFactoring::componentFile("", "c", {}, {{"top", "class"}}), CADCommandLoggerError);
}

TEST(ComponentFactoring, BlankComponentsAndAssemblyScripts) {
    const std::string blank = ComponentFactoring::blankComponentFile("Bracket");
    // Compares the fixed head up to the first point; the lines between it and the ending checked
    // next are left open.
    EXPECT_EQ(blank.substr(0, blank.find("    p1")),
              "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n"
              "with cad.component(\"Bracket\"):\n    cad.with_sketch(\"xy\")\n");
    EXPECT_TRUE(blank.ends_with("    body = cad.extrude(\"xy\", cad.region(loop=[l1, l2, l3, l4], inside=(5, 5)), 10)\n"
                                "    cad.export(body)\n"));
    EXPECT_EQ(ComponentFactoring::assemblyScript("Bracket"),
              "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\nimport Bracket\n"
              "Bracket_1 = cad.instance(\"Bracket\")\n");
    // The component name is sanitized for both the import and the instance call. The variable is
    // taken as given, and defaults to the component name with "_1".
    EXPECT_TRUE(
        ComponentFactoring::assemblyScript("my gear", "g").ends_with("import my_gear\ng = cad.instance(\"my_gear\")\n"));
    // A bad variable name is refused, not sanitized as a component name would be.
    EXPECT_THROW(ComponentFactoring::assemblyScript("gear", "not a name"), CADCommandLoggerError);
}

TEST(ComponentShapeParse, TheLastNonBlankLineIsTheReport) {
    // Output ahead of the report, blank lines after it and unknown keys are ignored. A missing key
    // or a value of the wrong type counts as absent: 2.5 is no line number, and a canonical of 1
    // is not true.
    const struct {
        std::string output;
        ComponentShape shape;
    } cases[] = {
        {"warning: something\n{\"canonical\": true, \"kind\": \"component\", \"name\": \"gear\", "
         "\"insertion_line\": 7, \"export_lines\": [7, 8], \"reason\": \"\", \"other\": 1}\n  \n\t\n",
         {true, "component", "gear", 7, {7, 8}, ""}},
        {"{\"canonical\": true}", {true, std::nullopt, std::nullopt, std::nullopt, {}, ""}},
        {"{\"canonical\": 1, \"name\": null, \"insertion_line\": 2.5, \"export_lines\": \"7\", \"reason\": \"no\"}",
         {false, std::nullopt, std::nullopt, std::nullopt, {}, "no"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ComponentShape::parse(c.output), c.shape) << c.output;
    // No output, blank output, JSON that is not an object and JSON cut short all end in the same
    // error, which quotes the whole output.
    for (const std::string output : {"", " \n\t\n", "[1, 2]\n", "{\"canonical\": tru"}) {
        try {
            ComponentShape::parse(output);
            // Reached only when parse returns normally, so a missing exception fails the test.
            ADD_FAILURE() << output;
        } catch (const ComponentShape::AnalyzeError& error) {
            EXPECT_EQ(error.kind(), ComponentShape::AnalyzeError::Kind::malformedOutput);
            EXPECT_EQ(error.description(), "Component validator produced unexpected output: " + output);
        }
    }
}

class ComponentShapeAnalyzeTest : public PythonRunTest {};

TEST_F(ComponentShapeAnalyzeTest, ABlankComponentIsCanonicalAndAPlainScriptIsNot) {
    // Ties the two halves together: the file the factoring writes must satisfy the validator.
    const auto blank = ComponentShape::analyze(ComponentFactoring::blankComponentFile("Bracket"), modules());
    EXPECT_TRUE(blank.canonical) << blank.reason;
    EXPECT_EQ(blank.name, "Bracket");
    EXPECT_EQ(blank.kind, "component");
    // The text is only parsed: a script that would write a file writes nothing.
    const auto marker = folder_ / "ran";
    // Opening for writing would create the marker as soon as the text ran, so its absence shows
    // that it did not.
    const auto plain = ComponentShape::analyze("open(" + std::string("\"") + marker.string() + "\", 'w')\n", modules());
    EXPECT_FALSE(plain.canonical);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(ComponentShapeAnalyzeTest, WithoutPythonTheValidatorFailsWithTheInstallHint) {
    // Neither entry can serve as Python: the first names a file the test never creates, and the
    // second exits with failure. The result therefore does not depend on the interpreters
    // installed on the machine.
    PythonInterpreterSearch nowhere{{(folder_ / "no-python3").string()}, {"/bin/false"}};
    try {
        ComponentShape::analyze("x = 1\n", modules(), nowhere);
        ADD_FAILURE() << "no error";
    } catch (const ComponentShape::AnalyzeError& error) {
        EXPECT_EQ(error.kind(), ComponentShape::AnalyzeError::Kind::python);
        EXPECT_EQ(error.description(),
                  "Component validator failed: Python 3 not found. Install Python 3 to use Python scripting.");
    }
}
