/*
 * Checks that a name can never turn into code, line breaks or broken syntax in a script. One list
 * of hostile names goes through three layers: the reader that takes in module records, the
 * serializer that builds single script lines, and the logger that edits a whole script and the
 * design. Where a name has to be a variable, it must be refused with nothing written; where it is
 * only a reference, it may be stored as a quoted text. The last test lets Python's own parser
 * judge a script built from such names.
 */
#include <gtest/gtest.h>

#include <functional>

#include "CommandTestSupport.hpp"
#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Constraints/HorizontalConstraint.hpp"
#include "Design/Elements/Line3D.hpp"
#include "LoggerTestSupport.hpp"
#include "PythonScriptSupport.hpp"

using namespace brenmoor;

namespace {

// Names that would run code, break a line or be no variable if written bare.
const std::vector<std::string> kHostileNames{
    "__import__('os').system('echo INJECTED'); p1",
    "w = 1\nimport os  #",
    "p1\u2028import os",
    "p1 # x",
    "a b",
    "x)",
    "\"",
    "1p",
    "",
    "class",
    "None",
    "ref(\"p1\") + 1",
    std::string("p\0q", 3),
};

// As the module writes it: JSON with every non-ASCII character escaped.
std::string jsonString(const std::string& text) { return nlohmann::json(text).dump(-1, ' ', true); }

class NameSafetyTest : public ParserTest {};

TEST_F(NameSafetyTest, TheReaderRefusesRecordsWhoseNameIsNoPythonName) {
    for (const auto& name : kHostileNames) {
        const std::string record =
            "BMCAD1 {\"op\":\"point2d\",\"name\":" + jsonString(name) + ",\"args\":{\"0\":1,\"1\":2},\"line\":3}";
        const std::string failure = parseFailure("x\n" + record);
        EXPECT_TRUE(failure.starts_with(
            "Parse error: Output line 2: invalid command JSON (member \"name\" is not a Python name)\nLine content: '"))
            << failure;
    }
    for (const std::string name : {"größe1", "\U0001D465", "e\u0301"}) {
        const auto commands =
            parse("BMCAD1 {\"op\":\"point2d\",\"name\":" + jsonString(name) + ",\"args\":{\"0\":1,\"1\":2}}");
        ASSERT_EQ(commands.size(), 1u) << name;
        // The name must come back as it went in: "e" plus accent stays two code points and is not
        // composed into one letter.
        EXPECT_EQ(*commands[0].producedName(), name);
    }
}

TEST(NameSafetySerializerTest, EveryNameSlotRefusesHostileNames) {
    namespace S = CADCommandSerializer;
    // Fixed, valid values for the other slots, so that a throw can only come from the name under
    // test.
    const Eigen::Vector2d at(1, 2);
    const auto spec = BodyTransformSpec::translate({1, 2, 3});
    RegionIntent region({{"l1", false}}, std::nullopt, {});
    // Each writer with the name in one of its slots.
    const std::vector<std::function<std::string(const std::string&)>> writers{
        [&](const std::string& n) { return S::point2D(n, at); },
        [&](const std::string& n) { return S::trim(n, at); },
        [&](const std::string& n) { return S::line2D(n, "p1", "p2", false); },
        [&](const std::string& n) { return S::line2D("l1", "p1", n, false); },
        [&](const std::string& n) { return S::circle2D(n, "p1", 1, false); },
        [&](const std::string& n) { return S::circle2D("c1", n, 1, false); },
        [&](const std::string& n) { return S::ellipse2D("e1", "p1", "p2", n, false); },
        [&](const std::string& n) { return S::arc2D("a1", "p1", n, "p3", false, false); },
        [&](const std::string& n) {
            return S::spline2D("s1", {"p1", n}, false, false);
        },
        [&](const std::string& n) { return S::circleTangentPoint("p1", n, "l1", at); },
        [&](const std::string& n) { return S::ellipseTangentPoint(n, "e1", "l1", at); },
        [&](const std::string& n) { return S::derivedBinding(n); },
        [&](const std::string& n) { return S::fillet("a1", n, "l2", 1); },
        [&](const std::string& n) { return S::mergePoints("p1", n); },
        [&](const std::string& n) {
            // Each entry pairs a name with argument text that is already written out; only the
            // name is varied.
            return S::update({{n, "\"x\": 1"}});
        },
        [&](const std::string& n) {
            return S::extrude(n, "xy", "r", "1", ExtrusionDirection::positive, std::nullopt, 0, 0, std::nullopt, 0, 0);
        },
        [&](const std::string& n) { return S::revolve("b", "xy", "r", n, "360", std::nullopt, 0); },
        [&](const std::string& n) { return S::loft(n, "xy", "r", "yz", "r", std::nullopt, 0); },
        [&](const std::string& n) {
            // The hostile name comes second in the list, so a check of the first operand alone
            // would not be enough.
            return S::booleanOperation("u", CSGOperation::union_, {"b1", n}, std::nullopt, BlendMode::sharp, 0);
        },
        [&](const std::string& n) { return S::componentExportPoint("top", n); },
        [&](const std::string& n) { return S::dimensionVariableDeclaration(n, 5, false, false); },
        [&](const std::string& n) { return S::setColor(n, "#ff0000", "matte"); },
        [&](const std::string& n) { return S::componentExport(n, std::nullopt); },
        [&](const std::string& n) { return S::offset("o", n, 1); },
        [&](const std::string& n) { return S::transform(n, "b1", spec); },
        [&](const std::string& n) { return S::instance(n, "bracket", {spec}); },
        [&](const std::string& n) { return S::section("s", n, "xy"); },
        [&](const std::string& n) { return S::project(n, "b1", "xy"); },
        [&](const std::string& n) { return S::regionIntent(region, [&](const std::string&) { return n; }); },
    };
    // Every writer meets every hostile name. The writers are bare lambdas, so a failure names them
    // by their index in the table.
    for (std::size_t k = 0; k < writers.size(); ++k) {
        for (const auto& name : kHostileNames) {
            EXPECT_THROW(writers[k](name), CADCommandLoggerError) << "writer " << k << " with " << name;
        }
        // Unicode names and names above U+FFFF are fine.
        EXPECT_NO_THROW(writers[k]("größe1")) << "writer " << k;
        EXPECT_NO_THROW(writers[k]("\U0001D465")) << "writer " << k;
    }
    // An object argument may be a ref form, as refForm writes it, and nothing like it.
    EXPECT_EQ(S::mergePoints(S::refForm("a\"b"), "p2"), "cad.merge_points(ref(\"a\\\"b\"), p2)");
    // The accepted shape is narrow: single quotes are refused although Python would take them, and
    // so is anything after the closing bracket.
    EXPECT_THROW(S::mergePoints("ref('p1')", "p2"), CADCommandLoggerError);
    EXPECT_THROW(S::mergePoints("ref(\"p1\")+x", "p2"), CADCommandLoggerError);
    // The first argument is the variable being assigned, and a call cannot stand on the left of an
    // assignment, so even a proper ref form is refused there.
    EXPECT_THROW(S::point2D(S::refForm("p1"), at), CADCommandLoggerError);
}

using NameSafetyLoggerTest = LoggerFixture;

TEST_F(NameSafetyLoggerTest, WritersRefuseHostileNamesAndWriteNothing) {
    const auto spec = BodyTransformSpec::translate({1, 2, 3});
    RegionIntent region({{"l1", false}}, std::nullopt, {});
    // The starting script, compared character for character after each attempt. It declares "w",
    // which gives the rename below something to act on.
    const std::string script = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\n"
                               "cad.with_sketch(\"xy\")\nw = cad.variable(5, fixed=False)";
    const VarRef w = design->variables().makeVarRef(5);
    // A second variable with a value of its own; it shows at the end whether a refused edit still
    // changed the design.
    const VarRef other = design->variables().makeVarRef(7);
    // Each writer with the hostile name where a name of the user's goes.
    const std::vector<std::function<void(const std::string&)>> writers{
        [&](const std::string& n) {
            auto p = point(1, 2);
            logger->setVariableName(*p, n);
            logger->sketchEdits().tryLogPoint2D(*p);
        },
        [&](const std::string& n) {
            auto a = point(0, 0);
            auto b = point(3, 4);
            logger->setVariableName(*a, "p1");
            // The second end point and the line both get the hostile name, so the constraint
            // writer meets it however it refers to the line.
            logger->setVariableName(*b, n);
            auto line = Line3D::create(design, twin(a), twin(b));
            logger->setVariableName(*line, n);
            auto horizontal = HorizontalConstraint::create(design, line);
            logger->sketchEdits().tryLogConstraint(
                *horizontal, [&](const std::string& key) -> std::optional<ConstraintParameterValue> {
                    // The constraint asks for its parameters by key; only "line" has a value here.
                    if (key == "line") return std::shared_ptr<Element3D>(line);
                    return std::nullopt;
                });
        },
        [&](const std::string& n) {
            logger->sketchEdits().logTrim(n, {1, 2});
        },
        [&](const std::string& n) { logger->sketchEdits().logFillet("a1", n, "l2", 1); },
        [&](const std::string& n) {
            logger->bodyCommands().tryLogExtrusion(
                n, "xy", region, 5, ExtrusionDirection::positive, std::nullopt, 0, 0, 0);
        },
        [&](const std::string& n) {
            logger->bodyCommands().tryLogLoft(n, "xy", {region}, "yz", {region}, std::nullopt, 0);
        },
        [&](const std::string& n) { logger->bodyCommands().setBodyExport(n, false); },
        [&](const std::string& n) {
            logger->bodyCommands().logBooleanOp(n, CSGOperation::union_, {"b1"}, std::nullopt, BlendMode::sharp, 0);
        },
        [&](const std::string& n) { logger->bodyCommands().tryLogSetColor(n, "#ff0000", "matte"); },
        [&](const std::string& n) { logger->bodyCommands().logSection("s", n, "xy"); },
        [&](const std::string& n) { logger->bodyCommands().logProject(n, "b1", "xy"); },
        [&](const std::string& n) { logger->bodyCommands().logOffset(n, "b1", 1); },
        [&](const std::string& n) { logger->bodyCommands().logTransform("t", n, spec); },
        [&](const std::string& n) { logger->bodyCommands().logInstance(n, "bracket", {spec}); },
        [&](const std::string& n) { logger->bodyCommands().appendExportCommand(n, std::string("part")); },
        [&](const std::string& n) { logger->bodyCommands().appendExportPointCommand("top", n); },
        [&](const std::string& n) { logger->sketchEdits().ensureDerivedBinding(n); },
        [&](const std::string& n) { logger->dimensionVariables().logDimensionVariableDeclaration(n, 5, false, false); },
        [&](const std::string& n) {
            // Naming and setting are tried together: had the bad name been accepted, the value
            // would now be 9 instead of 7.
            logger->dimensionVariables().setDimensionVariableName(other, n);
            logger->dimensionVariables().setDimensionVariableValue(n, 9, *design);
        },
        [&](const std::string& n) {
            // Binds the variable to its old name again before each attempt, so the rename starts
            // from a known state.
            logger->dimensionVariables().setDimensionVariableName(w, "w");
            logger->dimensionVariables().renameDimensionVariable("w", n);
        },
    };
    for (std::size_t k = 0; k < writers.size(); ++k) {
        for (const auto& name : kHostileNames) {
            if (name.empty()) continue;  // the empty name is "no name" to several writers
            // Every attempt starts from the same text, so a line that one writer let through
            // cannot spoil the checks of the next.
            logger->loadFromScript(script);
            // An error left over from the previous name would otherwise count as a refusal of this
            // one.
            logger->clearLastError();
            bool refused = false;
            try {
                writers[k](name);
            } catch (const CADCommandLoggerError&) {
                refused = true;
            }
            // Writers refuse in two ways, by throwing or by leaving an error on the logger; either
            // one counts.
            refused = refused || logger->lastError().has_value();
            EXPECT_TRUE(refused) << "writer " << k << " with " << name;
            // Checked apart from the refusal, because a writer could report an error after it had
            // already changed part of the script.
            EXPECT_EQ(logger->scriptText(), script) << "writer " << k << " with " << name;
        }
    }
    // Nothing reached the design either.
    EXPECT_EQ(design->variables().variableValue(other), 7);
    // The failed renames must have left "w" bound to its variable.
    EXPECT_EQ(logger->dimensionVariables().dimensionVariableRef("w"), w);
}

TEST_F(NameSafetyLoggerTest, ScriptsWrittenWithUnicodeAndRefNamesParseAsPython) {
    // The second curve name holds a quote and a backslash, and both need escaping inside a string
    // literal.
    RegionIntent region({{"l1", false}, {"a\"b\\c", true}}, std::nullopt, {});
    auto p = point(1, 2);
    auto q = point(4, 6);
    logger->setVariableName(*p, "größe1");
    logger->setVariableName(*q, "\U0001D465");
    logger->sketchEdits().tryLogPoint2D(*p);
    logger->sketchEdits().tryLogPoint2D(*q);
    logger->dimensionVariables().logDimensionVariableDeclaration("e1", 5, false, false);
    logger->bodyCommands().tryLogExtrusion(
        "körper", "xy", region, 5, ExtrusionDirection::positive, std::nullopt, 0, 0, 0);
    // The part name ends in a line break, which has to be written as an escape or the statement
    // would be split over two lines.
    logger->bodyCommands().appendExportCommand("körper", std::string("Teil \"A\"\n"));
    logger->sketchEdits().ensureDerivedBinding("s1_p2");
    // Here the label is only a text, so the name is accepted. With a raw line break its second
    // half would be an import statement of its own.
    logger->bodyCommands().logLabelOffset("d1\nimport os", 1, 2);
    // Names the script does not assign go in their ref form: texts, not code.
    for (const auto& name : kHostileNames) {
        if (name.empty()) continue;
        // The hostile name is used twice, as the curve of the region and as the axis. All twelve
        // results are called "r", which Python allows.
        logger->bodyCommands().tryLogRevolution(
            "r", "xy", RegionIntent({{name, false}}, std::nullopt, {}), name, 90, std::nullopt, 0);
    }
    const VarRef e1 = design->variables().makeVarRef(5);
    logger->dimensionVariables().setDimensionVariableName(e1, "e1");
    // The rename and the new value edit the declaration written earlier; the second call must find
    // it under its new name.
    EXPECT_TRUE(logger->dimensionVariables().renameDimensionVariable("e1", "größe2"));
    EXPECT_TRUE(logger->dimensionVariables().setDimensionVariableValue("größe2", 6, *design));
    // The streamed text is evaluated only when the check fails, so the empty optional is not read
    // on success.
    EXPECT_FALSE(logger->lastError()) << logger->lastError()->description();
    // The preamble's import is the only one; one statement per line but the
    // version comment and the empty line.
    const std::size_t lines = logger->commands().size();
    // A script of 20 lines must give "ok 18 imports 1". An injected statement would raise one of
    // the counts, a broken line would give a syntax error instead, and a bare "__import__" would
    // add " dunder" to the end.
    EXPECT_EQ(PythonScriptSupport::astSummary(logger->scriptText()), "ok " + std::to_string(lines - 2) + " imports 1")
        << logger->scriptText();
}

}  // namespace
