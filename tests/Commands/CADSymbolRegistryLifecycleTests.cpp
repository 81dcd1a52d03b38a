/*
 * Exercises the registry that ties script names to objects and dimension variables, from minting
 * names to forgetting them. Object names draw their numbers from one shared counter, which given
 * names and a sync with declared names can move. Dimension names map to variable references and
 * follow their own rules for renaming, deleting and suggesting. The two resets differ in depth: a
 * script reload keeps the names of 3D twins and the derived marks, while a full reset drops these
 * too.
 */
#include <gtest/gtest.h>

#include "Commands/CADSymbolRegistry.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

using namespace brenmoor;

namespace {

TEST(CADSymbolRegistryCounterTest, OneCounterAndGivenNames) {
    CADSymbolRegistry registry;
    auto point = Point2D::create(0, 0);
    auto line = Line2D::create(point, Point2D::create(1, 0));
    EXPECT_EQ(registry.variableName(point, "p"), "p1");
    EXPECT_EQ(registry.variableName(line, "l"), "l2");
    EXPECT_EQ(registry.variableName(ModelObjectRef::freshKey(), "bool"), "bool3");
    // Uncounted prefixes still take a number.
    EXPECT_EQ(registry.variableName(ModelObjectRef::freshKey(), "tbody"), "tbody4");

    CADSymbolRegistry given;
    // A given name moves the counter past its own number: 10 is not below 4, so the next free
    // number becomes 11 and a later minted name cannot collide with p10.
    given.nextVariableId = 4;
    given.setVariableName(ModelObjectRef::freshKey(), "p10");
    EXPECT_EQ(given.nextVariableId, 11);
}

TEST(CADSymbolRegistryCounterTest, SyncFollowsTheDeclaredNames) {
    CADSymbolRegistry registry;
    // The counter lands one past the highest counted number. Here that is 9 from body9, giving 10;
    // tbody20 is larger but its prefix is not counted, and width carries no number.
    registry.syncNextVariableId({"p3", "body9", "tbody20", "d5", "width"});
    EXPECT_EQ(registry.nextVariableId, 10);
    // It may lower the counter, and with nothing counted it starts over.
    registry.nextVariableId = 31;
    registry.syncNextVariableId({});
    EXPECT_EQ(registry.nextVariableId, 1);
    // One past this number would overflow a signed 64-bit integer, so the counter stops at the
    // maximum. Since it can no longer tell names apart, later names get a further suffix, _1 and
    // then _2.
    registry.syncNextVariableId({"p9223372036854775807"});
    EXPECT_EQ(registry.nextVariableId, INT64_MAX);
    // The counter stays there; minted names stay distinct and valid.
    EXPECT_EQ(registry.variableName(ModelObjectRef::freshKey(), "p"), "p9223372036854775807_1");
    EXPECT_EQ(registry.variableName(ModelObjectRef::freshKey(), "l"), "l9223372036854775807_2");
    EXPECT_EQ(registry.nextVariableId, INT64_MAX);
}

TEST(CADSymbolRegistryLifecycleTest, ReloadKeepsTwinNamesAndDerivedNames) {
    auto design = Design::create();
    auto point = Point2D::create(1, 1);
    // The conversion gives the sketch point a 3D twin, which the registry needs to answer lookups
    // by 3D reference.
    point->convert2Dto3D(
        design, design->referenceSystem().xy(), design->referenceSystem().xy()->localFrame().sketch2world);
    CADSymbolRegistry registry;
    registry.setDerivedVariableName(point, "s4_p1");
    registry.setDimensionVariableName(7_ref, "w");
    // The point refers to its twin weakly, so it has to be locked and checked before it is
    // dereferenced below.
    auto twin = point->point3D.lock();
    ASSERT_TRUE(twin);
    EXPECT_EQ(registry.variableNameByDirect3DRef(*twin), "s4_p1");
    EXPECT_TRUE(registry.isDerivedSymbol("s4_p1"));

    // A reload empties the object names and dimension names and restarts the counter at 1, yet the
    // twin still answers to s4_p1 and that name still counts as derived.
    registry.resetForScriptReload();
    EXPECT_TRUE(registry.variableMap.empty());
    EXPECT_FALSE(registry.dimensionVariableRef("w"));
    EXPECT_EQ(registry.nextVariableId, 1);
    EXPECT_EQ(registry.variableNameByDirect3DRef(*twin), "s4_p1");
    EXPECT_TRUE(registry.isDerivedSymbol("s4_p1"));

    registry.reset();
    EXPECT_FALSE(registry.variableNameByDirect3DRef(*twin));
    EXPECT_FALSE(registry.isDerivedSymbol("s4_p1"));
}

TEST(CADSymbolRegistryLifecycleTest, ScriptSymbolsComeFromThreeSources) {
    CADSymbolRegistry registry;
    registry.setVariableName(ModelObjectRef::freshKey(), "p2");
    registry.setDimensionVariableName(3_ref, "width");
    // The declared set is passed in by the caller and the registry does not hold it; the other two
    // sources are its object names and its dimension names.
    const std::set<std::string> declared{"only_in_script"};
    EXPECT_TRUE(registry.hasScriptSymbol("only_in_script", declared));
    EXPECT_TRUE(registry.hasScriptSymbol("p2", declared));
    EXPECT_TRUE(registry.hasScriptSymbol("width", declared));
    EXPECT_FALSE(registry.hasScriptSymbol("height", declared));
}

// An object's name counts while some object holds it: renaming one of two
// holders keeps the name, renaming the last one gives it up.
TEST(CADSymbolRegistryLifecycleTest, ObjectNamesCountWhileSomeObjectHoldsThem) {
    CADSymbolRegistry registry;
    const ModelObjectRef first = ModelObjectRef::freshKey(), second = ModelObjectRef::freshKey();
    const ModelObjectRef minted = ModelObjectRef::freshKey();
    registry.setVariableName(first, "shared");
    registry.setVariableName(second, "shared");
    // The first object lets go of "shared", but the second still holds it, so the name must still
    // be found.
    registry.setVariableName(first, "renamed");
    EXPECT_TRUE(registry.hasScriptSymbol("shared", {}));
    registry.setVariableName(second, "renamed_too");
    // Giving an object the name it already has must not release that name; the table below expects
    // renamed_too to be held.
    registry.setVariableName(second, "renamed_too");
    registry.variableName(minted, "l");
    auto point = Point2D::create(0, 0);
    point->scriptSymbolName = "from_element";
    // Looking up the name records the one the element carries, so the rename that follows has a
    // hold to give up and from_element is no longer found.
    registry.existingVariableName(point);
    registry.setVariableName(point, "element_renamed");
    const struct {
        const char* name;
        bool held;
    } cases[] = {{"shared", false},       {"renamed", true},         {"renamed_too", true}, {"l1", true},
                 {"from_element", false}, {"element_renamed", true}, {"l2", false},         {"", false}};
    for (const auto& c : cases) EXPECT_EQ(registry.hasScriptSymbol(c.name, {}), c.held) << c.name;

    registry.setVariableName(ModelObjectRef::freshKey(), "again");
    registry.resetForScriptReload();
    EXPECT_FALSE(registry.hasScriptSymbol("again", {}));
    EXPECT_FALSE(registry.hasScriptSymbol("renamed", {}));
    // Holds from before the reload are gone, so the same object can take its former name again and
    // be counted as its holder.
    registry.setVariableName(first, "renamed");
    EXPECT_TRUE(registry.hasScriptSymbol("renamed", {}));
    registry.reset();
    EXPECT_FALSE(registry.hasScriptSymbol("renamed", {}));
}

TEST(CADSymbolRegistryDimensionTest, RenameRules) {
    CADSymbolRegistry registry;
    registry.setDimensionVariableName(5_ref, "w");
    registry.setDimensionVariableName(6_ref, "h");
    // Names are trimmed before they are compared, so this is a rename of w to itself and is
    // refused. The next three fail because h belongs to another variable, nope is unknown, and
    // blanks trim to an empty name.
    EXPECT_FALSE(registry.renameDimensionVariable("w", " w \n"));
    EXPECT_FALSE(registry.renameDimensionVariable("w", "h"));
    EXPECT_FALSE(registry.renameDimensionVariable("nope", "h3"));
    EXPECT_FALSE(registry.renameDimensionVariable("w", "  "));
    // Both arguments are trimmed, and the reference 5 moves from w to h2, so lookups in both
    // directions must agree afterwards.
    EXPECT_TRUE(registry.renameDimensionVariable(" w", "h2 "));
    EXPECT_EQ(registry.dimensionVariableRef("h2"), 5_ref);
    EXPECT_FALSE(registry.dimensionVariableRef("w"));
    EXPECT_EQ(registry.dimensionVariableName(5_ref), "h2");
}

TEST(CADSymbolRegistryDimensionTest, DeleteAndSuggest) {
    CADSymbolRegistry registry;
    EXPECT_EQ(registry.suggestDimensionVariableName("d"), "d1");
    registry.setDimensionVariableName(1_ref, "d1");
    registry.setDimensionVariableName(3_ref, "d3");
    // The suggestion is the lowest free number, not one past the highest: with d1 and d3 taken it
    // is d2, and once d1 is deleted it is d1 again.
    EXPECT_EQ(registry.suggestDimensionVariableName("d"), "d2");
    // Deleting returns the reference that the name stood for, and a second attempt returns
    // nothing.
    EXPECT_EQ(registry.deleteDimensionVariable(" d1\n"), 1_ref);
    EXPECT_FALSE(registry.deleteDimensionVariable("d1"));
    EXPECT_FALSE(registry.dimensionVariableName(1_ref));
    EXPECT_EQ(registry.suggestDimensionVariableName("d"), "d1");
}

TEST(CADSymbolRegistryDimensionTest, DescriptorsReadTheDesign) {
    auto design = Design::create();
    const VarRef w = design->variables().makeVarRef(12.5);
    const VarRef a = design->variables().makeVarRef(3);
    design->variables().fixVar(w);
    design->variables().markVarDriving(a);
    CADSymbolRegistry registry;
    registry.setDimensionVariableName(w, "width");
    registry.setDimensionVariableName(a, "angle");
    // The design made no variable for this reference. It still gets a descriptor, with value 0 and
    // neither flag set, which reads as free.
    registry.setDimensionVariableName(9999_ref, "ghost");
    auto descriptors = registry.dimensionVariableDescriptors(*design);
    ASSERT_EQ(descriptors.size(), 3u);
    // Descriptors come sorted by name, not in the order of registration. The last two fields are
    // the fixed and the driving flag.
    EXPECT_EQ(descriptors[0], (DimensionVariableDescriptor{"angle", a, 3, false, true}));
    EXPECT_EQ(descriptors[0].statusLabel(), "driving");
    EXPECT_EQ(descriptors[1], (DimensionVariableDescriptor{"ghost", 9999_ref, 0, false, false}));
    EXPECT_EQ(descriptors[1].statusLabel(), "free");
    EXPECT_EQ(descriptors[2], (DimensionVariableDescriptor{"width", w, 12.5, true, false}));
    EXPECT_EQ(descriptors[2].statusLabel(), "fixed");
}

}  // namespace
