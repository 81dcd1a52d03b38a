/*
 * Checks the exact script lines that the command logger writes, rewrites and removes for bodies
 * and dimension variables. A test calls the logger's writers, bodyCommands() and
 * dimensionVariables(), and compares the resulting command list as text. The script is state they
 * share: which names its lines assign decides whether an object is written bare or as ref("name"),
 * and later calls edit lines that earlier ones left. Variables live in two places, as values and
 * flags in the design and as names in the logger, so variable tests check both. Where a script is
 * loaded, names are bound to variables after the load and edits follow.
 */
#include <gtest/gtest.h>

#include "Commands/CADBodyCommandWriter.hpp"
#include "Commands/CADDimensionVariableBook.hpp"
#include "Commands/CADSketchEditWriter.hpp"
#include "Design/Bodies/BodyAppearance.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "LoggerTestSupport.hpp"

using namespace brenmoor;

namespace {

using BodyLoggingTest = LoggerFixture;

// Builds a region from one loop of element names. The flag beside each name is false and the other
// two arguments are empty, so a region made here is written with its loop alone, as in
// region(loop=[l1]).
RegionIntent loopOf(std::initializer_list<const char*> names) {
    RegionIntent::Loop loop;
    for (const char* name : names) loop.push_back({name, false});
    return RegionIntent(loop, std::nullopt, {});
}

// A region recipe on plane 0 of the intent.
BodyRegionRecipe recipeOf(const RegionIntent& intent) {
    // The intent is copied into shared storage, so the recipe does not depend on the temporary
    // loops that the tests pass in.
    return BodyRegionRecipe(std::make_shared<const RegionIntent>(intent), 0);
}

// Gives the body a new region, or none for nullopt, and asks the logger to rewrite the body's
// line. The writer is chosen at compile time: ExtrudedBody goes to the extrude update, and another
// body type goes to the revolve update.
template <typename B>
void rewrite(CADCommandLogger& logger, B& body, const Design& design, std::optional<RegionIntent> intent) {
    // One body is rewritten several times in a test. Without the reset, a call with nullopt would
    // keep the region of the call before and the case of a missing region would not be tested.
    body.regionRecipe.reset();
    if (intent) body.regionRecipe = recipeOf(*intent);
    if constexpr (std::is_same_v<B, ExtrudedBody>)
        logger.bodyCommands().updateExtrudeCommand(body, design);
    else
        logger.bodyCommands().updateRevolveCommand(body, design);
}

// Makes a body on plane index 0 that the logger has not seen. Its name is the link to a script
// line, so a test picks the line to rewrite by the name it passes. The positive direction leaves
// no keyword in the written line.
std::shared_ptr<ExtrudedBody> extruded(const std::string& name, VarRef distance) {
    return ExtrudedBody::create(Uuid(), name, SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt}, distance,
                                ExtrusionDirection::positive);
}

TEST_F(BodyLoggingTest, ExtrusionLines) {
    // This line makes l1 a name that the script assigns, so the region below writes it bare. No
    // line assigns l2, which therefore comes out as ref("l2").
    logger->appendCommand("l1 = cad.line2d(p1, p2)");
    // Of the last three numbers, 0.5 and 2 appear as edge_radius and draft, while the 0 between
    // them leaves no keyword.
    logger->bodyCommands().tryLogExtrusion(
        "b1", "xy", loopOf({"l1", "l2"}), 10, ExtrusionDirection::negative, MeshQuality::high, 0.5, 0, 2);
    EXPECT_EQ(logger->commands().back(),
              "b1 = cad.extrude(\"xy\", region(loop=[l1, ref(\"l2\")]), 10, direction=\"negative\", "
              "quality=\"high\", edge_radius=0.5, draft=2)");
    // The sketch context has to stand before the body that is built in it, so it is the last line
    // but one.
    EXPECT_EQ(logger->commands()[logger->commands().size() - 2], "cad.with_sketch(\"xy\")");

    // The rewrite of a body line in place.
    auto body = extruded("b1", design->variables().makeVarRef(10));
    // The rewrite builds the whole line from the body and does not patch the old text. The
    // quality, edge_radius and draft of the first line vanish because this body does not set them,
    // and symmetric takes the place of negative.
    body->direction = ExtrusionDirection::symmetric;
    body->offset = 0.5;
    body->twistDegrees = 30;
    // The count is taken before the rewrites, so an appended line would show up even where the
    // last line has the right text.
    const std::size_t count = logger->commands().size();
    rewrite(*logger, *body, *design, loopOf({"l1"}));
    EXPECT_EQ(logger->commands().size(), count);
    EXPECT_EQ(logger->commands().back(),
              "b1 = cad.extrude(\"xy\", region(loop=[l1]), 10, direction=\"symmetric\", offset=0.5, twist=30)");
    // The centre is optional: no twist_center is written until it holds a value, even with a twist
    // of 30 degrees.
    body->twistCenter = Eigen::Vector2d(1, -2);
    rewrite(*logger, *body, *design, loopOf({"l1"}));
    EXPECT_EQ(logger->commands().back(),
              "b1 = cad.extrude(\"xy\", region(loop=[l1]), 10, direction=\"symmetric\", offset=0.5, twist=30, "
              "twist_center=(1, -2))");

    // No line for the body, no region or no plane: nothing is written.
    auto missing = extruded("b9", body->refDistance);
    rewrite(*logger, *missing, *design, loopOf({"l1"}));
    rewrite(*logger, *body, *design, std::nullopt);
    body->sourcePlaneIndex = 3;
    rewrite(*logger, *body, *design, loopOf({"l9"}));
    EXPECT_EQ(logger->commands().size(), count);
    // A rewrite for a body that has no line must not create one, so the script is searched for the
    // name as well.
    EXPECT_FALSE(logger->scriptBuffer().containsCommandWithPrefix("b9"));
}

// A distance held by a named variable has to stay a reference in the rewritten line. An unnamed
// one is written as its number, like the 10 in the test before. If w turned into 5 here, the body
// would no longer follow the variable.
TEST_F(BodyLoggingTest, RewriteKeepsADeclaredDistanceVariable) {
    const VarRef w = design->variables().makeVarRef(5);
    logger->loadFromScript("w = cad.variable(5, fixed=False)\nb1 = cad.extrude(\"xy\", region(loop=[l1]), w)");
    // Loading the text does not tell the test's own VarRef apart from others, so it is tied to the
    // name w here, before the rewrite looks it up.
    logger->dimensionVariables().setDimensionVariableName(w, "w");
    auto body = extruded("b1", w);
    // The radius makes the new line differ from the loaded one, which shows that the rewrite took
    // place and still kept w.
    body->edgeRadius = 1;
    rewrite(*logger, *body, *design, loopOf({"l1"}));
    EXPECT_EQ(logger->commands().back(), "b1 = cad.extrude(\"xy\", region(loop=[ref(\"l1\")]), w, edge_radius=1)");
}

// One line in a loop makes several bodies, so a rewrite for one of them would change the others
// too. The logger must refuse it, and must reach such objects by ref, since a bare name gives what
// the variable holds after the loop.
TEST_F(BodyLoggingTest, ObjectsALoopMakesAreNamedByRefAndTheirLinesAreNotRewritten) {
    // The loop runs twice, and the objects of the second pass are addressed with a suffix: l1 and
    // l1_2, post and post_2.
    const std::string loop = "for i in range(2):\n"
                             "    l1 = cad.line2d(p1, p2)\n"
                             "    post = cad.extrude(\"xy\", region(loop=[l1]), 10)";
    logger->loadFromScript(loop);
    // At the end of the script l1 holds the loop's last line, not the first.
    logger->bodyCommands().tryLogExtrusion(
        "b1", "xy", loopOf({"l1", "l1_2"}), 5, ExtrusionDirection::positive, std::nullopt, 0, 0, 0);
    // Both names need ref: a bare l1 would give the line of the second pass, and no variable is
    // called l1_2. The positive direction, the empty quality and the three zeros add no keywords.
    EXPECT_EQ(logger->commands().back(), "b1 = cad.extrude(\"xy\", region(loop=[ref(\"l1\"), ref(\"l1_2\")]), 5)");
    // The whole script is kept for comparison, because a refused rewrite may not touch the loop's
    // lines or add a line at the end.
    const auto before = logger->commands();
    for (const char* name : {"post", "post_2"}) {
        auto body = extruded(name, design->variables().makeVarRef(20));
        rewrite(*logger, *body, *design, loopOf({"l1"}));
        EXPECT_EQ(logger->commands(), before);
        // The refusal is recorded in lastError() and not thrown. The message holds the body's
        // name, so the error left by post cannot satisfy the check for post_2.
        ASSERT_TRUE(logger->lastError());
        EXPECT_EQ(logger->lastError()->message(), "Body '" + std::string(name) +
                                                      "' has no line of its own in the script to rewrite (a loop or "
                                                      "a function makes it); change it in the script");
    }
    // Lines about such bodies reach them by ref; a body the script never
    // names keeps its name.
    logger->bodyCommands().setBodyExport("post_2", false);
    logger->bodyCommands().tryLogSetColor("post", "#FF8800", "matte");
    logger->bodyCommands().logBooleanOp(
        "u1", CSGOperation::union_, {"post", "post_2", "b7"}, std::nullopt, BlendMode::sharp, 0);
    const auto& lines = logger->commands();
    // The loop and b1 stand before these lines, so just the last three are compared. In the union,
    // post and post_2 come from the loop and get ref, while b7 stays bare.
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"ref(\"post_2\").set_export(False)",
                                        "cad.set_color(ref(\"post\"), \"#FF8800\", finish=\"matte\")",
                                        "u1 = cad.bool_union(ref(\"post\"), ref(\"post_2\"), b7)"}));
    // Turning export back on removes the line that turned it off. The line starts with the ref
    // form here, so the removal has to search for that form and not for the bare name.
    logger->bodyCommands().setBodyExport("post_2", true);
    EXPECT_FALSE(logger->scriptBuffer().containsCommandWithPrefix("ref(\"post_2\").set_export("));
}

TEST_F(BodyLoggingTest, RevolutionLines) {
    // The script assigns neither a1 nor l4, so the region and the axis are both written by ref.
    // The empty quality and the final 0 add no keyword.
    logger->bodyCommands().tryLogRevolution("rbody2", "yz", loopOf({"a1"}), "l4", 180, std::nullopt, 0);
    EXPECT_EQ(logger->commands().back(), "rbody2 = cad.revolve(\"yz\", region(loop=[ref(\"a1\")]), ref(\"l4\"), 180)");
    logger->appendCommand("rbody3 = cad.revolve(\"xy\", region(loop=[a1]), l4, 90)");
    // The test makes no variable for this reference, so the body has no angle that could be looked
    // up. It also starts without an axis line name, which the first rewrite below relies on.
    auto body = RevolvedBody::create(
        Uuid(), "rbody3", SketchProfile{0, {}, std::nullopt, std::nullopt, std::nullopt}, {0, 0}, {0, 1}, 999999_ref);
    // Without its axis line the body's line stays as it is.
    rewrite(*logger, *body, *design, loopOf({"a1"}));
    // The bare a1 shows that the line was left alone: a rewrite would have turned it into
    // ref("a1"), as the next one does.
    EXPECT_EQ(logger->commands().back(), "rbody3 = cad.revolve(\"xy\", region(loop=[a1]), l4, 90)");
    body->axisLineName = "l4";
    // Without an angle variable the body is a full turn, and the line says so.
    rewrite(*logger, *body, *design, loopOf({"a1"}));
    // The loaded 90 is not kept as a fallback for the missing angle; the rewrite puts 360 in its
    // place.
    EXPECT_EQ(logger->commands().back(), "rbody3 = cad.revolve(\"xy\", region(loop=[ref(\"a1\")]), l4, 360)");
}

TEST_F(BodyLoggingTest, LoftsAndRegionLists) {
    // The form depends on the number of regions: none gives [], one stands without brackets, and
    // several are listed in brackets, as the loft's end_region shows below.
    EXPECT_EQ(logger->bodyCommands().formatRegionIntents({}), "[]");
    logger->appendCommand("c1 = cad.circle2d(p1, 3)");
    EXPECT_EQ(logger->bodyCommands().formatRegionIntents({loopOf({"c1"})}), "region(loop=[c1])");
    // The start has one region and the end has two, so one line covers both forms. c1 has a line
    // of its own and stays bare, while c2 and c3 do not and get ref.
    logger->bodyCommands().tryLogLoft(
        "lbody3", "xy", {loopOf({"c1"})}, "top", {loopOf({"c2"}), loopOf({"c3"})}, std::nullopt, 0);
    EXPECT_EQ(logger->commands().back(),
              "lbody3 = cad.loft(start_plane=\"xy\", start_region=region(loop=[c1]), end_plane=\"top\", "
              "end_region=[region(loop=[ref(\"c2\")]), region(loop=[ref(\"c3\")])])");
}

// A body without a set_export line counts as exported, so the script needs a line only for False.
// Setting the flag again may not pile up lines, and setting it to true takes the line away.
TEST_F(BodyLoggingTest, ExportFlagKeepsOneLine) {
    logger->appendCommand("b1 = cad.extrude(\"xy\", region(loop=[l1]), 10)");
    logger->bodyCommands().setBodyExport("b1", false);
    logger->bodyCommands().setBodyExport("b1", false);
    // b10 begins with b1. A search for the bare name would hit this line too, so it must survive
    // the removal below.
    logger->appendCommand("b10 = cad.copy(b1)");
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{"b1 = cad.extrude(\"xy\", region(loop=[l1]), 10)",
                                                            "b1.set_export(False)", "b10 = cad.copy(b1)"}));
    logger->bodyCommands().setBodyExport("b1", true);
    // The two lines that make b1 and b10 remain.
    EXPECT_EQ(logger->commands().size(), 2u);
    EXPECT_FALSE(logger->scriptBuffer().containsCommandWithPrefix("b1.set_export("));
}

TEST_F(BodyLoggingTest, BodyOperationLines) {
    // A sharp blend with radius 0 adds no keywords. The smooth one below writes both blend and
    // radius.
    logger->bodyCommands().logBooleanOp(
        "bool3", CSGOperation::difference, {"b1", "b2"}, std::nullopt, BlendMode::sharp, 0);
    logger->bodyCommands().logBooleanOp(
        "bool4", CSGOperation::union_, {"b1", "b2", "b3"}, std::nullopt, BlendMode::smooth, 1.5);
    logger->bodyCommands().tryLogSetColor("b1", "#FF8800", "metallic");
    // Each channel is scaled to 255 and written as two hex digits: 0.9 gives 229.5, rounded to 230
    // or E6, 0.2 gives 51 or 33, and the opacity 1 gives FF.
    logger->bodyCommands().logSetColor("b2", BodyAppearance(0.9, 0.2, 0.2, 1, BodyFinish::glass));
    logger->bodyCommands().logSection("s5", "b1", "xy");
    logger->bodyCommands().logProject("s6", "b1", "yz");
    logger->bodyCommands().logOffset("bool7", "b1", 0.25);
    // The same kind of translation takes two forms: here it becomes a cad.move call with plain
    // numbers, and for the instance below a translate keyword with a tuple.
    logger->bodyCommands().logTransform("tbody8", "b1", BodyTransformSpec::translate({1, 0, 0}));
    logger->bodyCommands().logInstance("inst9", "bracket", {BodyTransformSpec::translate({0, 0, 5})});
    // No cad.with_sketch line is expected: these operations name their bodies and planes
    // themselves and need no sketch context.
    EXPECT_EQ(body(), (std::vector<std::string>{
                          "bool3 = cad.bool_difference(b1, b2)",
                          "bool4 = cad.bool_union(b1, b2, b3, blend=\"smooth\", radius=1.5)",
                          "cad.set_color(b1, \"#FF8800\", finish=\"metallic\")",
                          // Opaque glass states its opacity, or it would read back translucent.
                          "cad.set_color(b2, \"#E63333FF\", finish=\"glass\")",
                          "s5 = cad.section(b1, \"xy\")",
                          "s6 = cad.project(b1, \"yz\")",
                          "bool7 = cad.offset(b1, distance=0.25)",
                          "tbody8 = cad.move(b1, 1, 0, 0)",
                          "inst9 = cad.instance(\"bracket\", translate=(0, 0, 5))",
                      }));

    // A number that cannot be written is recorded and writes nothing.
    const std::size_t count = logger->commands().size();
    // logOffset does not throw for infinity but leaves the error in lastError(). tryLogExtrusion,
    // tested further down, throws for the same value, so a caller has to know which way a writer
    // reports.
    logger->bodyCommands().logOffset("bool10", "b1", std::numeric_limits<double>::infinity());
    EXPECT_EQ(logger->commands().size(), count);
    ASSERT_TRUE(logger->lastError());
    EXPECT_EQ(logger->lastError()->kind(), CADCommandLoggerError::Kind::invalidGeometry);

    // While the logger is suspended, section and colour lines are dropped. The export lines of the
    // next test are written all the same.
    logger->setSuspended(true);
    logger->bodyCommands().logSection("s11", "b1", "xy");
    logger->bodyCommands().tryLogSetColor("b1", "#000000", "matte");
    EXPECT_EQ(logger->commands().size(), count);
}

// An export has to stand inside the component that owns the body. With component insertion on, new
// lines go behind the component's last export, with its indent of four spaces and ahead of the
// line that makes the instance.
TEST_F(BodyLoggingTest, ExportLinesJoinTheComponentsExports) {
    logger->loadFromScript("with cad.component(\"c\"):\n    b1 = cad.extrude(\"xy\", r, 1)\n    cad.export(b1)\n"
                           "inst = cad.instance(\"c\")");
    logger->setComponentInsertion(true);
    // Suspension is switched on to show that it does not stop the export writers. It stays on to
    // the end of the test.
    logger->setSuspended(true);
    logger->bodyCommands().appendExportCommand("b2", std::string("lid"));
    logger->bodyCommands().appendExportPointCommand("top", "p4");
    EXPECT_EQ(logger->commands(),
              (std::vector<std::string>{"with cad.component(\"c\"):", "    b1 = cad.extrude(\"xy\", r, 1)",
                                        "    cad.export(b1)", "    cad.export(b2, name=\"lid\")",
                                        "    cad.export_point(\"top\", p4)", "inst = cad.instance(\"c\")"}));
    // Without component insertion the line goes to the end of the script without an indent, and an
    // empty name leaves the name keyword out.
    logger->setComponentInsertion(false);
    logger->bodyCommands().appendExportCommand("b3", std::nullopt);
    EXPECT_EQ(logger->commands().back(), "cad.export(b3)");
}

// An older offset of the same label is removed and the new one goes to the end, so d10 ends up
// first although d1 was logged before it. The match has to cover the whole quoted label, or the
// calls for d1 would remove the line of d10 as well.
TEST_F(BodyLoggingTest, LabelOffsetsKeepTheLastPosition) {
    logger->bodyCommands().logLabelOffset("d1", 1, 1);
    logger->bodyCommands().logLabelOffset("d10", 5, 5);
    logger->bodyCommands().logLabelOffset("d1", 2, 2);
    logger->bodyCommands().logLabelOffset("d1", 3, -0.5);
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{"cad.label_offset(\"d10\", dx=5, dy=5)",
                                                            "cad.label_offset(\"d1\", dx=3, dy=-0.5)"}));
}

TEST_F(BodyLoggingTest, DimensionVariableDeclarationsAndValues) {
    const VarRef ref = design->variables().makeVarRef(12.5);
    logger->dimensionVariables().setDimensionVariableName(ref, "w");
    logger->dimensionVariables().logDimensionVariableDeclaration("w", 12.5, false, true);
    // Declaring w again writes nothing, since the script already has its line.
    logger->dimensionVariables().logDimensionVariableDeclaration("w", 12.5, false, true);
    EXPECT_EQ(body(), (std::vector<std::string>{"w = cad.variable(12.5, fixed=False)"}));

    // One call changes two places: the design's variable takes the value 14, and the script gets
    // an update line. The declaration keeps its 12.5.
    EXPECT_TRUE(logger->dimensionVariables().setDimensionVariableValue("w", 14, *design));
    EXPECT_EQ(design->variables().variableValue(ref), 14);
    EXPECT_TRUE(logger->dimensionVariables().setDimensionVariableValue("w", 15, *design));
    // Value updates are not merged: each stands as written.
    EXPECT_EQ(
        body(), (std::vector<std::string>{"w = cad.variable(12.5, fixed=False)", "cad.update({w: {\"value\": 14}})",
                                          "cad.update({w: {\"value\": 15}})"}));
    // A name bound to no variable gives false, whereas a value that is no number throws. The check
    // after them shows that the rejected value did not reach the design, which still holds 15.
    EXPECT_FALSE(logger->dimensionVariables().setDimensionVariableValue("h", 1, *design));
    EXPECT_THROW(
        logger->dimensionVariables().setDimensionVariableValue("w", std::nan(""), *design), CADCommandLoggerError);
    EXPECT_EQ(design->variables().variableValue(ref), 15);

    // The variable is marked as driving first, because fixing it has to clear that mark: after the
    // call it is fixed and no longer driving.
    design->variables().markVarDriving(ref);
    EXPECT_TRUE(logger->dimensionVariables().setDimensionVariableFixed("w", true, *design));
    EXPECT_TRUE(design->variables().isVariableFixed(ref));
    EXPECT_FALSE(design->variables().isVariableDriving(ref));
    EXPECT_TRUE(logger->dimensionVariables().setDimensionVariableFixed("w", false, *design));
    EXPECT_FALSE(design->variables().isVariableFixed(ref));
    EXPECT_FALSE(logger->dimensionVariables().setDimensionVariableFixed("h", true, *design));

    // The first argument is the beginning of the line to replace. A match is replaced where it
    // stands, so the declaration stays ahead of its updates; with no match the call gives false
    // and adds nothing.
    EXPECT_TRUE(
        logger->dimensionVariables().updateDimensionCommand("w = cad.variable(", "w = cad.variable(15, fixed=True)"));
    EXPECT_FALSE(
        logger->dimensionVariables().updateDimensionCommand("h = cad.variable(", "h = cad.variable(1, fixed=True)"));
    EXPECT_EQ(body().front(), "w = cad.variable(15, fixed=True)");
    EXPECT_EQ(logger->dimensionVariables().dimensionVariableDescriptors(*design).size(), 1u);
}

// Once the declaration is gone, w would be undefined wherever it is still used. Deleting therefore
// puts the value into the expressions, drops updates of w and fixes the variable in the design.
TEST_F(BodyLoggingTest, DeletingAVariableFreezesItsValue) {
    const VarRef ref = design->variables().makeVarRef(5);
    design->variables().markVarDriving(ref);
    // Each line is a different case: the declaration goes, a plain use becomes 5, an update of w
    // alone goes, an update shared with p1 loses just its w entry, and in the last line width must
    // stay whole beside w.
    logger->loadFromScript("w = cad.variable(5, fixed=False)\n"
                           "b1 = cad.extrude(\"xy\", region(loop=[l1]), w)\n"
                           "cad.update({w: {\"value\": 7}})\n"
                           "cad.update({p1: {\"x\": 1}, w: {\"value\": 5}})\n"
                           "b2 = cad.extrude(\"xy\", region(loop=[l2]), 2 * w + width)");
    logger->dimensionVariables().setDimensionVariableName(ref, "w");
    EXPECT_FALSE(logger->dimensionVariables().deleteDimensionVariable("h", *design));
    // Blanks and line breaks around the name are ignored, so this finds w.
    EXPECT_TRUE(logger->dimensionVariables().deleteDimensionVariable(" w\n", *design));
    // The number comes from the design's variable, which holds 5, and not from the 7 in an update
    // line.
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{
                                      "b1 = cad.extrude(\"xy\", region(loop=[l1]), 5)",
                                      "cad.update({p1: {\"x\": 1}})",
                                      "b2 = cad.extrude(\"xy\", region(loop=[l2]), 2 * 5 + width)",
                                  }));
    EXPECT_TRUE(design->variables().isVariableFixed(ref));
    EXPECT_FALSE(design->variables().isVariableDriving(ref));
    // The name is released as well, which is why deleting w a second time gives false.
    EXPECT_FALSE(logger->dimensionVariables().dimensionVariableRef("w"));
    EXPECT_FALSE(logger->dimensionVariables().deleteDimensionVariable("w", *design));
}

// größe1 ends in e1, right after a letter outside ASCII. A search that knows just ASCII letters as
// parts of a name would see a separate e1 there and turn größe1 into größd2.
TEST_F(BodyLoggingTest, RenamingAndDeletingLeaveOtherUnicodeNamesWhole) {
    const VarRef ref = design->variables().makeVarRef(2);
    logger->loadFromScript("größe1 = cad.variable(5, fixed=False)\n"
                           "e1 = cad.variable(2, fixed=False)\n"
                           "b1 = cad.extrude(\"xy\", region(loop=[l1]), größe1 + e1)");
    logger->dimensionVariables().setDimensionVariableName(ref, "e1");
    EXPECT_TRUE(logger->dimensionVariables().renameDimensionVariable("e1", "d2"));
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{
                                      "größe1 = cad.variable(5, fixed=False)",
                                      "d2 = cad.variable(2, fixed=False)",
                                      "b1 = cad.extrude(\"xy\", region(loop=[l1]), größe1 + d2)",
                                  }));
    // Deleting has to find the same name boundaries: d2 becomes 2, and größe1 keeps its
    // declaration and its use.
    EXPECT_TRUE(logger->dimensionVariables().deleteDimensionVariable("d2", *design));
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{
                                      "größe1 = cad.variable(5, fixed=False)",
                                      "b1 = cad.extrude(\"xy\", region(loop=[l1]), größe1 + 2)",
                                  }));
}

TEST_F(BodyLoggingTest, NonFiniteNumbersNeverReachTheScript) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const VarRef ref = design->variables().makeVarRef(nan);
    const std::string script = "w = cad.variable(5, fixed=False)\nb1 = cad.extrude(\"xy\", region(loop=[l1]), w)";
    logger->loadFromScript(script);
    logger->dimensionVariables().setDimensionVariableName(ref, "w");
    // Deleting would have to write the value into the use in b1, and NaN has no number to write.
    // The checks below show that the failure leaves the script, the name and the fixed flag as
    // they were.
    EXPECT_THROW(logger->dimensionVariables().deleteDimensionVariable("w", *design), CADCommandLoggerError);
    EXPECT_EQ(logger->scriptText(), script);
    EXPECT_EQ(logger->dimensionVariables().dimensionVariableRef("w"), ref);
    EXPECT_FALSE(design->variables().isVariableFixed(ref));

    EXPECT_THROW(
        logger->bodyCommands().tryLogExtrusion("b2", "xy", loopOf({"l1"}), std::numeric_limits<double>::infinity(),
                                               ExtrusionDirection::positive, std::nullopt, 0, 0, 0),
        CADCommandLoggerError);
    // The exception may not leave half a result behind, so the script is searched for the start of
    // the b2 line.
    EXPECT_FALSE(logger->scriptBuffer().containsCommandWithPrefix("b2 = "));

    // A drag to a point that is no number is recorded, not written.
    auto p = point(0, 0);
    // The point needs a name to get as far as the coordinate check; a drag of a point without
    // identity ends in a warning.
    logger->setVariableName(*p, "p1");
    // The NaN is put on the 3D twin, because the drag writer takes its coordinates from there.
    twin(p)->setX(nan);
    const std::size_t count = logger->commands().size();
    logger->sketchEdits().logDraggedPointUpdate(*p, *twin(p));
    EXPECT_EQ(logger->commands().size(), count);
    ASSERT_TRUE(logger->lastError());
    EXPECT_EQ(logger->lastError()->kind(), CADCommandLoggerError::Kind::invalidGeometry);
}

// A rename has to tell the variable from longer names, keyword names and quoted keys that contain
// or equal its text.
TEST_F(BodyLoggingTest, RenamingAVariableRewritesItsUsesOnly) {
    logger->loadFromScript("d1 = cad.variable(5, fixed=False)\n"
                           "d10 = cad.variable(1, fixed=False)\n"
                           "cad.distance(p0=p1, p1=p2, distance=d1 + d10)");
    logger->dimensionVariables().setDimensionVariableName(design->variables().makeVarRef(5), "d1");
    logger->dimensionVariables().setDimensionVariableName(design->variables().makeVarRef(1), "d10");
    // d10 is already taken. Renaming d1 to it would make two variables one, so the call gives
    // false and changes nothing.
    EXPECT_FALSE(logger->dimensionVariables().renameDimensionVariable("d1", "d10"));
    EXPECT_TRUE(logger->dimensionVariables().renameDimensionVariable("d1", "width"));
    EXPECT_EQ(logger->commands(),
              (std::vector<std::string>{"width = cad.variable(5, fixed=False)", "d10 = cad.variable(1, fixed=False)",
                                        "cad.distance(p0=p1, p1=p2, distance=width + d10)"}));

    // Names belong to a logger and variables to the design, so a second logger starts without
    // names and can still use variables of the same design.
    auto other = CADCommandLogger::create();
    // Here radius and x are variables and also a keyword and a key. In radius=radius just the
    // value may change, giving radius=r1, and in "x": x the quoted key stays while the value
    // becomes 2. The plain 5 in a1 is no use of the variable, although the values are equal.
    other->loadFromScript("radius = cad.variable(5, fixed=False)\n"
                          "x = cad.variable(2, fixed=False)\n"
                          "a1 = cad.fillet(l1, l2, radius=5)\n"
                          "a2 = cad.fillet(l1, l2, radius=radius)\n"
                          "cad.update({p1: {\"x\": x, \"y\": 0}})");
    other->dimensionVariables().setDimensionVariableName(design->variables().makeVarRef(5), "radius");
    other->dimensionVariables().setDimensionVariableName(design->variables().makeVarRef(2), "x");
    EXPECT_TRUE(other->dimensionVariables().renameDimensionVariable("radius", "r1"));
    EXPECT_TRUE(other->dimensionVariables().deleteDimensionVariable("x", *design));
    EXPECT_EQ(other->commands(), (std::vector<std::string>{
                                     "r1 = cad.variable(5, fixed=False)", "a1 = cad.fillet(l1, l2, radius=5)",
                                     "a2 = cad.fillet(l1, l2, radius=r1)", "cad.update({p1: {\"x\": 2, \"y\": 0}})"}));
}

}  // namespace
