/*
 * Parses one script statement at a time and checks the command it becomes, for variables and
 * edits, bodies, regions, components, mates, transforms, planes and sections. Accepted calls are
 * read through the command type they should produce, which shows which arguments may be
 * positional, which need a keyword and what is assumed when one is left out. Refused calls are
 * listed in tables with the function's name and exact message. Region texts are also given
 * straight to their reader, without a surrounding statement.
 */
#include "Commands/RegionArgumentReader.hpp"
#include "Commands/ScriptFunctionDispatch.hpp"
#include <gtest/gtest.h>

#include "CommandTestSupport.hpp"

using namespace brenmoor;

namespace {
// One refused statement: the script text, the function blamed for it, and the message without the
// wrapping that inFunction adds.
struct Failure {
    std::string text, function, message;
};
}  // namespace

class FamilyTest : public ParserTest {
protected:
    void expectFailures(const std::vector<Failure>& failures) {
        // The statement text is attached to the check, so a failing row can be recognised among
        // many that share a message.
        for (const auto& f : failures) EXPECT_EQ(statementFailure(f.text), inFunction(f.function, f.message)) << f.text;
    }
};

// Variadic because the preprocessor splits a braced list at its commas; __VA_ARGS__ joins the
// pieces again into one initialiser. It expands to a member call, so it works inside tests of this
// fixture.
#define EXPECT_FAILURES(...) expectFailures(__VA_ARGS__)

TEST_F(FamilyTest, EditsVariablesAndUpdates) {
    // An assignment is tolerated for trim, whereas mirror refuses one and fillet cannot do without
    // it.
    const auto trim = statement("r = trim(l1, (5, 3))")->as<CADCommand::Trim>();
    EXPECT_EQ(trim.elementName, "l1");
    EXPECT_EQ(trim.nearPoint, Eigen::Vector2d(5, 3));
    EXPECT_EQ(statement("trim(element=l1, near=(5, 3))")->as<CADCommand::Trim>().nearPoint, Eigen::Vector2d(5, 3));
    const auto fillet = statement("a1 = fillet(l1, l2, radius=5)")->as<CADCommand::Fillet>();
    // Joining the fields checks three names at once and would also show two of them being swapped.
    EXPECT_EQ(fillet.name + fillet.line1 + fillet.line2, "a1l1l2");
    EXPECT_EQ(fillet.radius, 5);
    // The keyword line is accepted here for the same argument that the failure list calls
    // symmetry_line.
    EXPECT_EQ(statement("mirror([l1, l2], line=a)")->as<CADCommand::Mirror>().elements,
              (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ(statement("mirror([l1, l2], a)")->as<CADCommand::Mirror>().symmetryLine, "a");

    // Giving driving, even as False, is enough to satisfy the rule that refuses a plain
    // variable(5) below; neither flag is then set.
    const auto driving = statement("v = variable(5, driving=False)")->as<CADCommand::ScalarVariable>();
    EXPECT_EQ(driving.initialValue, 5.0);
    EXPECT_FALSE(driving.isFixed || driving.isDriving);
    // The flag accepts 1 as well as true, while a word such as yes is refused.
    EXPECT_TRUE(statement("v = variable(5, fixed=1)")->as<CADCommand::ScalarVariable>().isFixed);
    // The value is optional when a flag is given, and its absence stays visible as an empty
    // optional instead of a 0.
    EXPECT_FALSE(statement("v = variable(fixed=True)")->as<CADCommand::ScalarVariable>().initialValue);

    // The keywords are written in reverse order, so the result depends on their names and not on
    // their places.
    const auto merge = statement("merge_points(target=b, source=a)")->as<CADCommand::MergePoints>();
    EXPECT_EQ(merge.sourcePoint + merge.targetPoint, "ab");
    const auto label = statement("label_offset(\"dist_1\", dx=2, dy=-1)")->as<CADCommand::LabelOffset>();
    // The quotes around the key are removed, in contrast to set_color, which keeps them.
    EXPECT_EQ(label.key, "dist_1");
    EXPECT_EQ(label.dx, 2);
    EXPECT_EQ(label.dy, -1);

    using Changes = std::map<std::string, std::map<std::string, double>>;
    // Changes are grouped by object and then by property. Naming an object twice is refused below
    // instead of merging the two groups.
    EXPECT_EQ(statement("update(p1: {x: 1, y: 2})")->as<CADCommand::UpdateObjects>().changes,
              (Changes{{"p1", {{"x", 1}, {"y", 2}}}}));
    EXPECT_EQ(statement("update(p1: {x: 1.5, y: 2}, c1: {radius: 4})")->as<CADCommand::UpdateObjects>().changes,
              (Changes{{"p1", {{"x", 1.5}, {"y", 2}}}, {"c1", {{"radius", 4}}}}));

    // Some rows show less obvious rules. A fillet radius must be a number, so the name r is
    // refused, although an extrude distance may be a name. The key of label_offset has to come
    // first without a keyword. In update(p1) the argument has no name of its own, so its position
    // 0 is what gets reported as the bad object name.
    EXPECT_FAILURES({
        {"trim(l1)", "trim", "trim requires near parameter (e.g. near=(5.0, 3.0))"},
        {"trim(near=(1, 2))", "trim", "trim requires element parameter"},
        {"trim(l1, (1, 2, 3))", "trim", "Invalid point format: '(1, 2, 3)'. Expected (x, y)"},
        {"fillet(l1, l2, radius=5)", "fillet", "fillet requires assignment (a1 = cad.fillet(l1, l2, radius=5))"},
        {"a1 = fillet(l1, l2, r)", "fillet", "fillet requires a numeric radius parameter"},
        {"a1 = fillet(l1)", "fillet", "fillet requires line2 parameter"},
        {"m = mirror(elements=[l1], symmetry_line=a)", "mirror", "mirror() does not support assignment"},
        {"mirror(elements=[], symmetry_line=a)", "mirror", "mirror() requires at least one element in elements=[...]"},
        {"mirror(symmetry_line=a)", "mirror", "mirror() requires elements=[...]"},
        {"mirror([l1])", "mirror", "mirror() requires symmetry_line=<line>"},
        {"v = variable(5)", "variable", "variable requires fixed=true or fixed=false"},
        {"v = variable()", "variable", "variable requires fixed=true or fixed=false"},
        {"variable(5, fixed=true)", "variable", "variable(...) requires assignment"},
        {"v = variable(5, fixed=yes)", "variable", "variable fixed parameter must be true/false"},
        {"v = variable(5, driving=maybe)", "variable", "variable driving parameter must be true/false"},
        {"v = variable(2*w, fixed=False)", "variable", "variable value must be numeric"},
        {"v = variable(fixed=True, driving=True)", "variable",
         "variable cannot be both fixed=true and driving=true: a driving variable is already pinned during solves but "
         "stays editable \u2014 use fixed=true for a permanent constant or driving=true for an editable dimension"},
        {"merge_points(a)", "merge_points", "Merge points requires two point references"},
        {"label_offset(\"\", dx=1, dy=1)", "label_offset", "label_offset key must not be empty"},
        {"label_offset(key=k, dx=1, dy=1)", "label_offset", "label_offset requires a key string as first argument"},
        {"label_offset(k, dy=1)", "label_offset", "label_offset requires dx=<number>"},
        {"label_offset(k, dx=1, dy=z)", "label_offset", "label_offset requires dy=<number>"},
        {"update(p1: {x: 1}, p1: {y: 2})", "update", "Duplicate update for object 'p1'"},
        {"update(p1: {})", "update", "No properties to update for object 'p1'"},
        {"update(x: 1)", "update", "Property dictionary must be enclosed in braces"},
        {"update(1p: {x: 1})", "update",
         "Invalid object name '1p' - must start with letter or underscore and contain only alphanumeric characters "
         "and underscores"},
        {"update()", "update", "Update command requires at least one object to update"},
        {"update(p1={x: 1.5})", "update", "Invalid update argument format (no top-level colon found): {x: 1.5}"},
        {"update(p1)", "update",
         "Invalid object name '0' - must start with letter or underscore and contain only alphanumeric characters "
         "and underscores"},
    });
}

TEST_F(FamilyTest, BodyFunctions) {
    const auto extrude =
        statement("b = extrude(s, region=region(loop=[l1, l2, l3]), distance=10)")->as<CADCommand::Extrude>();
    EXPECT_EQ(extrude.planeName, "s");
    // Direction and export were not given: the defaults are positive and exported.
    EXPECT_EQ(extrude.direction, ExtrusionDirection::positive);
    EXPECT_TRUE(extrude.exportBody);
    // The distance holds either a number or text: 10 is stored as a double, while h in the fuller
    // call below is stored as a string. Reading the wrong alternative with std::get throws.
    EXPECT_EQ(std::get<double>(extrude.distance), 10);
    // Quality and twist centre stay empty when left out, whereas the four numbers on the next line
    // fall back to zero.
    EXPECT_FALSE(extrude.quality || extrude.twistCenter);
    EXPECT_EQ(extrude.edgeRadius + extrude.twist + extrude.offset + extrude.draft, 0);
    EXPECT_EQ(extrude.regionIntent.outerLoop().size(), 3u);

    const auto full = statement("b = extrude(s, region=region(loop=[a, -b], holes=[[c]], inside=(1, 2)), distance=h, "
                                "direction=Symmetric, quality=high, export=FALSE, edge_radius=abc, twist=15, "
                                "twist_center=(1, 2), offset=0.5, draft=3)")
                          ->as<CADCommand::Extrude>();
    EXPECT_EQ(std::get<std::string>(full.distance), "h");
    // Written as Symmetric in the script, so the direction is matched without regard to case; so
    // is the FALSE given for export.
    EXPECT_EQ(full.direction, ExtrusionDirection::symmetric);
    EXPECT_EQ(full.quality, "high");
    EXPECT_FALSE(full.exportBody);
    // The edge radius abc is not a number and becomes 0 without an error.
    EXPECT_EQ(full.edgeRadius, 0);
    EXPECT_EQ(full.twist, 15);
    EXPECT_EQ(full.twistCenter, Eigen::Vector2d(1, 2));
    // The minus in -b is split off into the reversed flag, so the element's name is plain b.
    EXPECT_EQ(full.regionIntent,
              RegionIntent({{"a", false}, {"b", true}}, std::vector<RegionIntent::Loop>{{{"c", false}}}, {{1, 2}}));
    // A 0 does not switch export off, though false in any of the spellings used in these tests
    // does.
    EXPECT_TRUE(statement("b = extrude(s, region=region(loop=[a]), distance=1, export=0)")
                    ->as<CADCommand::Extrude>()
                    .exportBody);
    // The failure list has the same call with one positional value after s, and it is refused for
    // lack of a distance. The additional argument here is what lets the call parse.
    EXPECT_EQ(statement("b = extrude(s, region=region(loop=[a]), 2, negative)")->kind(), CADCommand::Case::extrude)
        << "region as keyword: position 1 is free, so the 2 is no distance";

    const auto revolve =
        statement("r = revolve(s, region=region(loop=[a]), axis=l1, angle=360)")->as<CADCommand::Revolve>();
    EXPECT_EQ(revolve.axisLine, "l1");
    EXPECT_EQ(std::get<double>(revolve.angle), 360);

    // A loft takes one region or a bracketed list on either side; both end up as lists, here with
    // one and two entries.
    const auto loft = statement("f = loft(start_plane=a, end_plane=b, start_region=region(loop=[x]), "
                                "end_region=[region(loop=[y]), region(loop=[z])])")
                          ->as<CADCommand::Loft>();
    EXPECT_EQ(loft.startRegionIntents.size(), 1u);
    EXPECT_EQ(loft.endRegionIntents.size(), 2u);

    const auto boolean =
        statement("u = bool_difference(b1, b2, blend=Smooth, radius=1, quality=preview)")->as<CADCommand::Boolean>();
    EXPECT_EQ(boolean.operation, CSGOperation::difference);
    EXPECT_EQ(boolean.bodyNames, (std::vector<std::string>{"b1", "b2"}));
    // Smooth is matched regardless of case. This blend needs exactly two bodies, so adding a third
    // to the call would make it fail.
    EXPECT_EQ(boolean.blendMode, BlendMode::smooth);
    EXPECT_EQ(boolean.blendRadius, 1);
    // Without a blend more than two bodies are fine.
    EXPECT_EQ(statement("u = bool_intersection(b1, b2, b3)")->as<CADCommand::Boolean>().bodyNames.size(), 3u);
    // A negative offset distance is accepted and keeps its sign.
    EXPECT_EQ(statement("o = offset(b1, -0.5)")->as<CADCommand::Offset>().distance, -0.5);

    // Where several things are wrong, the message shows which check comes first: radius=r without
    // a blend is reported as not numeric, not as a radius lacking its blend. The region has to be
    // passed by keyword, and so has the revolve angle. For 2** the expression parser's own message
    // is appended after the offending text.
    EXPECT_FAILURES({
        {"b = extrude(s, region(loop=[l1, l2, l3]), 10)", "extrude", "region must use region(...)"},
        {"b = extrude(s, region=region(loop=[l1]), 10)", "extrude", "extrude() requires distance parameter"},
        {"b = extrude(s, region=region(loop=[l1]), distance=10, direction=up)", "extrude",
         "Unknown extrusion direction 'up'. Must be positive, negative, or symmetric."},
        {"b = extrude(s, region=region(loop=[l1]), distance=10, twist_center=(1, 2, 3))", "extrude",
         "Invalid point format: '(1, 2, 3)'. Expected (x, y)"},
        {"b = extrude(s, distance=10)", "extrude", "extrude() requires region=region(...) parameter"},
        {"b = extrude(region=region(loop=[l1]))", "extrude", "extrude() requires plane parameter"},
        {"extrude(s, region=region(loop=[l1]), distance=1)", "extrude", "extrude() requires variable assignment"},
        {"b = extrude(s, region=region(loop=[l1]), distance=2**)", "extrude",
         "Invalid dimension value '2**': Unexpected token '*'"},
        {"r = revolve(s, region=region(loop=[a]), angle=360)", "revolve", "revolve() requires axis parameter"},
        {"r = revolve(s, region=region(loop=[a]), axis=l1)", "revolve", "revolve() requires angle parameter"},
        {"r = revolve(s, region=region(loop=[a]), 360, axis=l1)", "revolve", "revolve() requires angle parameter"},
        {"f = loft(start_plane=a)", "loft", "loft() requires end_plane parameter"},
        {"f = loft(start_plane=a, end_plane=b, start_region=[])", "loft", "start_region list is empty"},
        {"f = loft(start_plane=a, end_plane=b, start_region=region(loop=[x]), end_region=x)", "loft",
         "end_region must be region(...) or [region(...), ...]"},
        {"m = multi_loft(planes=[a], regions=[region(loop=[x])])", "multi_loft",
         "multi_loft() requires at least 2 planes"},
        {"m = multi_loft(planes=[a, b, c], regions=[region(loop=[x]), region(loop=[y])])", "multi_loft",
         "multi_loft() requires one region per plane (3 planes, 2 regions)"},
        {"m = multi_loft(planes=[a, b])", "multi_loft", "multi_loft() requires regions=[region(...), ...] parameter"},
        {"u = bool_union(b1)", "bool_union", "Boolean operation requires at least 2 body references"},
        {"u = bool_union(b1, b2, radius=1)", "bool_union",
         "Boolean radius is only valid when blend is smooth or chamfer"},
        {"u = bool_union(b1, b2, b3, blend=smooth, radius=1)", "bool_union",
         "Smooth boolean operations require exactly two body references"},
        {"u = bool_union(b1, b2, blend=round)", "bool_union",
         "Unknown blend mode 'round'. Must be sharp, smooth, or chamfer."},
        {"u = bool_union(b1, b2, radius=r)", "bool_union", "Boolean blend radius must be numeric"},
        {"bool_union(b1, b2)", "bool_union", "Boolean operation requires variable assignment"},
        {"o = offset(b1, d)", "offset", "offset() requires numeric distance parameter"},
        {"o = offset(distance=1)", "offset", "offset() requires body parameter"},
    });
}

TEST_F(FamilyTest, RegionReaders) {
    using Loop = RegionIntent::Loop;
    // An empty holes list means no holes at all, so the optional stays empty. An empty loop inside
    // the list, holes=[[]], is refused below.
    EXPECT_FALSE(RegionArgumentReader::parseRegionIntent("region(loop=[a], holes=[])", "region").holeLoops());
    // Blank entries between commas are skipped, so [a, , b] has two elements. A lone minus is
    // refused, as it marks a reversal without naming an element.
    EXPECT_EQ(RegionArgumentReader::parseRegionIntent("region(loop=[a, , b])", "region").outerLoop(),
              (Loop{{"a", false}, {"b", false}}));
    // One leading minus is taken as the reversal mark and the rest is kept as the name, so --a is
    // -a reversed.
    EXPECT_EQ(
        RegionArgumentReader::parseRegionIntent("region(loop=[--a])", "region").outerLoop(), (Loop{{"-a", true}}));
    // A bare name without brackets counts as a loop of one element.
    EXPECT_EQ(RegionArgumentReader::parseRegionIntent("region(loop=a)", "region").outerLoop(), (Loop{{"a", false}}));
    // Reversal is written with a minus; the text rev(c2) is kept whole as a name and not marked as
    // reversed.
    EXPECT_EQ(RegionArgumentReader::parseRegionIntent("region(loop=[rev(c2)])", "region").outerLoop(),
              (Loop{{"rev(c2)", false}}));
    EXPECT_EQ(
        RegionArgumentReader::parseRegionIntentList("[region(loop=[a]), region(loop=[b])]", "regions").size(), 2u);

    // A missing loop, an empty loop and a loop with an empty name have separate messages, so the
    // caller learns which it was. Text after the closing parenthesis, as in the last row, makes
    // the whole value unacceptable.
    struct Case {
        const char* text;
        const char* message;
    } failures[] = {
        {"region(loop=[a], holes=[[]])", "region.holes must list at least one element"},
        {"region(loop=[a], holes=[c2])", "region.holes expects nested loop lists like [[c2], [c3]]"},
        {"region(loop=[a, -])", "region.loop contains an empty element name"},
        {"region(loop=[])", "region.loop must list at least one element"},
        {"region(loop=[a], inside=[(1, 2), (3, 4)])", "region inside expects a single point tuple (x, y)"},
        {"region(loop=[a], inside=)", "region inside expects a single point tuple (x, y)"},
        {"region(loop=[a], inside=())", "region.inside contains invalid point tuple '()'"},
        {"region(holes=[[a]])", "region requires loop=[...]"},
        {"region(loop=[a]) + 1", "region must use region(...)"},
    };
    for (const auto& f : failures) {
        // Each row has its own try block, so one wrong row does not keep the later ones from
        // running.
        try {
            RegionArgumentReader::parseRegionIntent(f.text, "region");
            // Reached when the reader accepts the text; without it a row that fails to throw would
            // pass unnoticed.
            ADD_FAILURE() << f.text;
        } catch (const CADCommandError& error) {
            // The reader is called directly, so the message has the parse error prefix but no
            // function name.
            EXPECT_EQ(error.description(), std::string("Parse error: ") + f.message) << f.text;
        }
    }
}

TEST_F(FamilyTest, ComponentsInstancesAndMates) {
    const auto begin = statement("component_begin(name=bracket, label=Left bracket)")->as<CADCommand::ComponentBegin>();
    EXPECT_EQ(begin.name, "bracket");
    // An unquoted label may contain spaces; the text runs up to the closing parenthesis.
    EXPECT_EQ(begin.label, "Left bracket");
    // A label of blanks counts as not given. A name of blanks is refused below, because a
    // component cannot do without one.
    EXPECT_FALSE(statement("component_begin(name=b, label=   )")->as<CADCommand::ComponentBegin>().label);
    const auto exported = statement("component_export(b1, main)")->as<CADCommand::ComponentExport>();
    EXPECT_EQ(exported.bodyName, "b1");
    EXPECT_EQ(exported.exportName, "main");
    EXPECT_FALSE(statement("component_export(b1)")->as<CADCommand::ComponentExport>().exportName);
    // The anchor's name comes before the point it stands for, whereas component_export puts the
    // body first and its optional export name second.
    const auto point = statement("component_export_point(top, p5)")->as<CADCommand::ComponentExportPoint>();
    EXPECT_EQ(point.anchorName + point.pointName, "topp5");

    const auto instance = statement("i = instance(bracket, translate=(10, 0, 0), scale=2)")->as<CADCommand::Instance>();
    ASSERT_EQ(instance.specs.size(), 2u);
    // Scale is stored before translate although the script gives them the other way round, so the
    // order of the keywords does not affect the list. The single factor 2 is applied to the three
    // axes.
    EXPECT_EQ(instance.specs[0].signatureToken(), "s:2.0,2.0,2.0");
    EXPECT_EQ(instance.specs[1].signatureToken(), "t:10.0,0.0,0.0");
    // An angle without an axis makes no rotation and raises no error.
    EXPECT_TRUE(statement("i = instance(bracket, angle=90)")->as<CADCommand::Instance>().specs.empty());
    const auto rotated =
        statement("i = instance(component=k, mirror=xz, axis=(0, 0, 1), angle=ninety)")->as<CADCommand::Instance>();
    ASSERT_EQ(rotated.specs.size(), 2u);
    // Rotation precedes mirroring, again whatever the order in the script. The token lists the
    // axis, the angle and the centre; ninety is not a number, so the angle becomes 0.
    EXPECT_EQ(rotated.specs[0].signatureToken(), "r:0.0,0.0,1.0,0.0,0.0,0.0,0.0");
    EXPECT_EQ(rotated.specs[1].signatureToken(), "m:xz");

    // Without an offset the anchor is placed on the target itself, with a zero vector.
    EXPECT_EQ(
        statement("mate_coincident(i1, top, p5)")->as<CADCommand::MateCoincident>().offset, Eigen::Vector3d(0, 0, 0));
    EXPECT_EQ(statement("mate_coincident(i1, top, p5, offset=(0, 0, 2))")->as<CADCommand::MateCoincident>().offset,
              Eigen::Vector3d(0, 0, 2));
    const auto mate = statement("mate(i1, top, p5)")->as<CADCommand::Mate>();
    EXPECT_EQ(mate.instanceName + mate.anchorName + mate.targetPointName, "i1topp5");
    // The five keywords are required here: the same values given by position are refused below.
    const auto align =
        statement("mate_align(instance=i1, anchor1=a, anchor2=b, target1=p, target2=q)")->as<CADCommand::MateAlign>();
    EXPECT_EQ(align.anchor1 + align.anchor2 + align.target1 + align.target2, "abpq");

    // Blank and missing names share a message, and so do one and two missing anchors or targets in
    // mate_align. Vectors for instance and mate need exactly three numbers; two are refused even
    // where a 2D point would be meaningful elsewhere.
    EXPECT_FAILURES({
        {"component_begin(bracket)", "component_begin", "component requires a name"},
        {"component_begin(name=   )", "component_begin", "component requires a name"},
        {"component_export()", "component_export", "export() requires a body"},
        {"component_export_point(top)", "component_export_point", "export_point() requires a point"},
        {"instance(bracket)", "instance", "instance() requires variable assignment"},
        {"i = instance(scale=2)", "instance", "instance() requires a component"},
        {"i = instance(bracket, scale=big)", "instance", "instance() scale must be numeric"},
        {"i = instance(bracket, translate=(1, 2))", "instance",
         "Invalid translate format: '(1, 2)'. Expected (x, y, z)"},
        {"i = instance(bracket, axis=(0, 1), angle=3)", "instance",
         "Invalid axis format: '(0, 1)'. Expected (x, y, z)"},
        {"mate_coincident(i1, top)", "mate_coincident", "mate_coincident() requires a target point"},
        {"mate_coincident(i1, top, p, offset=(1))", "mate_coincident",
         "Invalid offset format: '(1)'. Expected (x, y, z)"},
        {"mate(i1)", "mate", "mate() requires an anchor name"},
        {"mate_align(i1, a, b, p, q)", "mate_align", "mate_align() requires an instance"},
        {"mate_align(instance=i1, anchor1=a, target1=p, target2=q)", "mate_align",
         "mate_align() requires anchor1 and anchor2"},
        {"mate_align(instance=i1, anchor1=a, anchor2=b, target1=p)", "mate_align",
         "mate_align() requires target1 and target2"},
    });
}

TEST_F(FamilyTest, AttributesTransformsPlanesAndSections) {
    EXPECT_FALSE(statement("set_export(b1, False)")->as<CADCommand::SetExport>().value);
    // A 0 is accepted as a value but does not mean false, the same as with the export argument of
    // extrude.
    EXPECT_TRUE(statement("set_export(b1, 0)")->as<CADCommand::SetExport>().value);
    EXPECT_FALSE(statement("set_color(b1, red)")->as<CADCommand::SetColor>().finish);
    const auto color = statement("set_color(b1, \"#FF0000\", matte)")->as<CADCommand::SetColor>();
    // The colour keeps the quotes it was written with, so later users of this field receive them
    // as part of the text.
    EXPECT_EQ(color.color, "\"#FF0000\"");
    EXPECT_EQ(color.finish, "matte");
    EXPECT_EQ(statement("set_cell_size(b1, 0.5)")->as<CADCommand::SetCellSize>().cellSize, 0.5);
    EXPECT_EQ(statement("set_cell_size(b1, cell_size=0.5)")->as<CADCommand::SetCellSize>().cellSize, 0.5);
    // When the size is given both ways the positional value wins and the keyword is ignored.
    EXPECT_EQ(statement("set_cell_size(b1, 0.5, cell_size=2)")->as<CADCommand::SetCellSize>().cellSize, 0.5);
    EXPECT_EQ(statement("delete_body(b1)")->as<CADCommand::DeleteBody>().bodyName, "b1");

    // Amounts left out of a move are 0 and factors left out of a scale are 1, so untouched axes
    // stay as they are: sx=2 gives 2.0,1.0,1.0. A move by a word such as five becomes 0 without an
    // error. The mirror plane keeps its spelling, so XY stays in upper case.
    struct Transform {
        const char* text;
        const char* token;
    } transforms[] = {
        {"m = move(b1, dx=5)", "t:5.0,0.0,0.0"},
        {"m = move(b1, dx=five)", "t:0.0,0.0,0.0"},
        {"s = scale(b1, sx=2)", "s:2.0,1.0,1.0"},
        {"r = rotate(b1, axis=(0, 0, 1), angle=45)", "r:0.0,0.0,1.0,45.0,0.0,0.0,0.0"},
        {"r = rotate(body=b1, axis=(1, 0, 0), angle=90, center=(0, 5, 0))", "r:1.0,0.0,0.0,90.0,0.0,5.0,0.0"},
        {"k = mirror_body(b1, plane=XY)", "m:XY"},
        {"k = copy(b1, quality=high, export=false)", "c"},
    };
    // The seven calls share one command type and differ in the transform they carry, so the source
    // body and token are enough to tell them apart.
    for (const auto& t : transforms) {
        const auto command = statement(t.text)->as<CADCommand::TransformBody>();
        EXPECT_EQ(command.sourceBodyName, "b1") << t.text;
        EXPECT_EQ(command.spec.signatureToken(), t.token) << t.text;
    }
    EXPECT_FALSE(statement("k = copy(b1, export=false)")->as<CADCommand::TransformBody>().exportBody);

    // Plane names are matched regardless of case. Quoted names and xz are refused below, although
    // mirroring accepts xz as its plane.
    EXPECT_EQ(statement("p = plane(XY)")->as<CADCommand::Plane>().type.kind, PlaneType::Kind::xy);
    EXPECT_EQ(statement("p = plane(zx)")->as<CADCommand::Plane>().type.kind, PlaneType::Kind::zx);
    const auto sketchPlane = statement("s = create_sketch_plane(a, b, c)")->as<CADCommand::CreateSketchPlane>();
    EXPECT_EQ(sketchPlane.point1 + sketchPlane.point2 + sketchPlane.point3, "abc");
    // Without a name argument the plane is called after the variable that receives it.
    EXPECT_EQ(sketchPlane.name, "s");
    // A name given is the plane's, whatever variable receives it.
    EXPECT_EQ(
        statement("s = create_sketch_plane(a, b, c, name=\"top\")")->as<CADCommand::CreateSketchPlane>().name, "top");
    // With a name given no assignment is needed, and the name may be written with or without
    // quotes.
    EXPECT_EQ(statement("create_sketch_plane(a, b, c, name=top)")->as<CADCommand::CreateSketchPlane>().name, "top");

    // The resolution must be a whole number that fits in 64 bits. A leading plus is allowed, while
    // 64.0, a word and the twenty-digit value give no resolution instead of an error. Negative
    // numbers pass through: -3 stays -3.
    struct Resolution {
        const char* argument;
        std::optional<std::int64_t> value;
    } resolutions[] = {{"", std::nullopt},
                       {", resolution=64", 64},
                       {", resolution=+64", 64},
                       {", resolution=64.0", {}},
                       {", resolution=high", {}},
                       {", resolution=-3", -3},
                       {", resolution=99999999999999999999", {}}};
    for (const auto& r : resolutions) {
        EXPECT_EQ(statement(std::string("x = section(body=b1, plane=p") + r.argument + ")")
                      ->as<CADCommand::Section>()
                      .resolution,
                  r.value)
            << r.argument;
    }
    const auto project = statement("x = project(body=b1, plane=p, depth_samples=8)")->as<CADCommand::Project>();
    // The two settings are independent: giving depth samples leaves the resolution empty.
    EXPECT_FALSE(project.resolution);
    EXPECT_EQ(project.depthSamples, 8);
    const auto projected = statement("q = project_point(point=p1, plane=s2)")->as<CADCommand::ProjectPoint>();
    EXPECT_EQ(projected.pointName + projected.planeName, "p1s2");

    // The size must be greater than zero. The value nan is listed because it compares false with
    // any number, so a test for zero or less would let it through.
    for (const char* text : {"set_cell_size(b1, 0)", "set_cell_size(b1, -1)", "set_cell_size(b1, nan)"}) {
        EXPECT_EQ(
            statementFailure(text), refusedInFunction("set_cell_size", "set_cell_size() requires a positive cell size"))
            << text;
    }
    // Arguments accepted by position in one function may need a keyword in another: set_export
    // wants its body first without a keyword, while section and project_point want their arguments
    // named. A rotation insists on a numeric angle, unlike the one given to instance, which falls
    // back to 0.
    EXPECT_FAILURES({
        {"set_export(b1)", "set_export", "set_export() requires boolean value as second argument"},
        {"set_export(body=b1, value=False)", "set_export", "set_export() requires body name as first argument"},
        {"set_color(b1)", "set_color", "set_color() requires a color as second argument"},
        {"set_cell_size(cell_size=1)", "set_cell_size", "set_cell_size() requires a body name as first argument"},
        {"delete_body()", "delete_body", "delete_body() requires a body name"},
        {"move(b1, dx=5)", "move", "move() requires variable assignment"},
        {"m = move(dx=5)", "move", "move() requires a body argument"},
        {"r = rotate(b1, axis=(0, 0, 1))", "rotate", "rotate() requires a numeric angle"},
        {"r = rotate(b1, angle=45)", "rotate", "rotate() requires axis=(x, y, z)"},
        {"r = rotate(b1, axis=(0, 0, 1), angle=45, center=(1))", "rotate",
         "Invalid center format: '(1)'. Expected (x, y, z)"},
        {"k = mirror_body(b1)", "mirror_body", "mirror_body() requires plane=..."},
        {"p = plane(xz)", "plane", "Custom planes not yet supported"},
        {"p = plane(\"xy\")", "plane", "Custom planes not yet supported"},
        {"p = plane()", "plane", "Plane requires type specification"},
        {"plane(xy)", "plane", "Plane requires variable assignment"},
        {"s = create_sketch_plane(a, b)", "create_sketch_plane", "create_sketch_plane requires 3 point arguments"},
        {"s = create_sketch_plane(a, b, c, name=\"two words\")", "create_sketch_plane",
         "create_sketch_plane(): name must be a plain name (letters, digits and underscores), not 'two words'"},
        {"x = section(plane=p)", "section", "section() requires body= parameter"},
        {"x = project(body=b)", "project", "project() requires plane= parameter"},
        {"q = project_point(p1, s2)", "project_point", "project_point() requires point= parameter"},
    });
    // Adding or removing a script function changes this count, so the number has to be updated
    // together with the table.
    EXPECT_EQ(ScriptFunctionDispatch::table().size(), 48u);
}
