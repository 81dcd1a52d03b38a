/*
 * Checks the text that BodyMeshCache writes as a body's signature, comparing it with literal
 * strings, with single parts cut out of it, or with the signature of another body. The fixture
 * hands each test a design of its own; the tests add bodies to it or create them beside it, change
 * a field or variable, and sign again. Equal text has to mean equal mesh inputs, so the checks run
 * both ways: some changes must show and others must not. Since text is compared character by
 * character and parts are picked by index, adding, moving or reformatting a part means updating
 * the expectations here.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>

#include "Design/Bodies/BodyTransformSpec.hpp"
#include "Design/Bodies/InstancePart.hpp"
#include "Design/Bodies/LoftedBody.hpp"
#include "Design/Bodies/MultiLoftedBody.hpp"
#include "Design/Bodies/RevolvedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Meshing/BodyMeshCache.hpp"
#include "MeshCacheTestSupport.hpp"
#include "Utilities/NumericFormatting.hpp"

using namespace brenmoor;
using meshcachetest::addBoolean;
using meshcachetest::addBox;
using V2 = Eigen::Vector2d;

namespace {

// The signature of the default box, with sixteen parts, indexed 0 to 15. The indices used with
// parts() below refer to this layout: 1 is the plane, 2 the points, 3 the curved boundary, 4 the
// holes, 5 the curved holes, 6 the distance, 11 the quality, 12 the cell size, 13 the mesher and
// 15 the twist centre.
const std::string kSquareSignature =
    "extrude|plane[0],0.00000000,0.00000000,0.00000000,0.00000000,0.00000000,1.00000000|"
    "0.00000000,0.00000000;10.00000000,0.00000000;10.00000000,10.00000000;0.00000000,10.00000000|"
    "none|none|none|distance=5.00000000|direction=positive|edgeRadius=0.00000000|offset=0.00000000|"
    "draft=0.00000000|quality=standard|cellSize=-|mesher=exact|twist=0.00000000|twistCenter=none";

// Splits at each bar and keeps empty parts, so "a||b" gives "a", "" and "b", and an empty string
// gives one empty part. Brackets are not respected: the bars inside a boolean's inputs split as
// well.
std::vector<std::string> parts(const std::string& signature) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto bar = signature.find('|', start);
        // Without a further bar, bar is npos and the count is far larger than what remains; substr
        // then stops at the end of the string, which yields the last part.
        out.push_back(signature.substr(start, bar - start));
        if (bar == std::string::npos) return out;
        start = bar + 1;
    }
}

BoundarySegment segment(V2 from, V2 to, BoundarySegmentKind kind) {
    BoundarySegment s;
    s.fromPoint = from;
    s.toPoint = to;
    s.kind = kind;
    return s;
}

class BodyMeshSignature : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
};

}  // namespace

// A plain extrusion must read the same through the typed call and through the one that takes a
// body of any kind.
TEST_F(BodyMeshSignature, ASquareExtrusionReadsPartByPart) {
    auto box = addBox(*design, "box");
    EXPECT_EQ(BodyMeshCache::signature(*box, *design), kSquareSignature);
    EXPECT_EQ(BodyMeshCache::anyBodySignature(*box, *design), kSquareSignature);
}

TEST_F(BodyMeshSignature, UnchangedUnderADecimalCommaLocale) {
    auto box = addBox(*design, "box");
    // setlocale with a null name only queries. The result is copied into a string because a later
    // setlocale call may overwrite the storage it points to.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    std::locale previousGlobal;
    // setlocale returns null for a locale that is not installed, so the first available name wins.
    // If none is available the C locale stays as it was and only the C++ locale below brings a
    // decimal comma.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) break;
    }
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // The new locale takes ownership of the facet and deletes it. It has no name, so making it
    // global leaves the C locale chosen above in place, and both kinds of number formatting see a
    // comma.
    std::locale::global(std::locale(std::locale::classic(), new Comma));
    const auto signature = BodyMeshCache::signature(*box, *design);
    // The C++ locale goes back first: making a named locale global also sets the C locale, so the
    // saved C locale has to be restored last to be the one that stays.
    std::locale::global(previousGlobal);
    std::setlocale(LC_ALL, previous.c_str());
    EXPECT_EQ(signature, kSquareSignature);
}

TEST_F(BodyMeshSignature, MissingInputsAreWrittenIntoTheText) {
    auto box = addBox(*design, "box");
    // A reference to a variable the design does not have still gives a signature: the distance is
    // written as zero.
    box->refDistance = toVarRef(999999);
    box->sourcePlaneIndex = -1;
    auto text = parts(BodyMeshCache::signature(*box, *design));
    EXPECT_EQ(text[1], "plane(index:-1,missing)");
    EXPECT_EQ(text[6], "distance=0.00000000");

    // One past the last plane. A new design lists three planes, so the index is 3, and the text
    // keeps the index as well as the word missing; two different bad indices therefore read
    // differently.
    box->sourcePlaneIndex = static_cast<int>(design->referenceSystem().list().size());
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[1], "plane(index:3,missing)");

    // An unresolved angle falls back to a full turn of 360, unlike the extrusion's distance, which
    // falls back to 0. The two axis points follow the hole parts without labels.
    auto ring = RevolvedBody::create(
        Uuid(), "ring", SketchProfile{0, {{1, 0}, {2, 0}, {2, 1}}, std::nullopt, std::nullopt, std::nullopt}, V2(0, 0),
        V2(0, 1), toVarRef(999999));
    EXPECT_EQ(BodyMeshCache::signature(*ring, *design),
              "revolve|plane[0],0.00000000,0.00000000,0.00000000,0.00000000,0.00000000,1.00000000|"
              "1.00000000,0.00000000;2.00000000,0.00000000;2.00000000,1.00000000|none|none|none|"
              "0.00000000,0.00000000|0.00000000,1.00000000|angle=360.00000000|edgeRadius=0.00000000|"
              "quality=standard|cellSize=-|mesher=exact");
}

TEST_F(BodyMeshSignature, EachInputThatDecidesTheMeshChangesTheSignature) {
    auto box = addBox(*design, "box");
    const auto base = BodyMeshCache::signature(*box, *design);
    struct Case {
        const char* what;
        std::function<void(ExtrudedBody&)> change;
        std::function<void(ExtrudedBody&)> undo;
    };
    // Each row pairs a change with its exact undo, since one box serves the whole table. Several
    // rows separate values that are easy to confuse: a twist centre at the origin is not the same
    // as no centre, and an empty list is not the same as no list.
    const std::vector<Case> cases{
        {"a coordinate of -0.000000001", [](auto& b) { b.boundary[0].x() = -0.000000001; },
         [](auto& b) { b.boundary[0].x() = 0; }},
        {"twist 30", [](auto& b) { b.twistDegrees = 30; }, [](auto& b) { b.twistDegrees = 0; }},
        {"twist centre (0, 0)", [](auto& b) { b.twistCenter = V2(0, 0); }, [](auto& b) { b.twistCenter.reset(); }},
        {"empty curved boundary", [](auto& b) { b.curvedBoundary.emplace(); },
         [](auto& b) { b.curvedBoundary.reset(); }},
        {"empty holes", [](auto& b) { b.holes.emplace(); }, [](auto& b) { b.holes.reset(); }},
        {"empty curved holes", [](auto& b) { b.curvedHoles.emplace(); }, [](auto& b) { b.curvedHoles.reset(); }},
        {"edge radius", [](auto& b) { b.edgeRadius = 1; }, [](auto& b) { b.edgeRadius = 0; }},
        {"draft", [](auto& b) { b.draftDegrees = 2; }, [](auto& b) { b.draftDegrees = 0; }},
        {"offset", [](auto& b) { b.offset = 1; }, [](auto& b) { b.offset = 0; }},
        {"direction", [](auto& b) { b.direction = ExtrusionDirection::symmetric; },
         [](auto& b) { b.direction = ExtrusionDirection::positive; }},
        {"own quality", [](auto& b) { b.setMeshQuality(MeshQuality::high); },
         [](auto& b) { b.setMeshQuality(std::nullopt); }},
        {"cell size", [](auto& b) { b.setMeshCellSize(0.5); }, [](auto& b) { b.setMeshCellSize(std::nullopt); }},
    };
    for (const auto& c : cases) {
        c.change(*box);
        EXPECT_NE(BodyMeshCache::signature(*box, *design), base) << c.what;
        c.undo(*box);
        // Confirms that the undo worked, so the next row starts from the base text and a
        // difference there comes from its own change.
        EXPECT_EQ(BodyMeshCache::signature(*box, *design), base) << c.what;
    }

    box->boundary[0].x() = -0.000000001;
    // At eight places -0.000000001 rounds to zero but keeps its minus sign, which is all that
    // tells it from 0. The first point, "-0.00000000,0.00000000", is 22 characters long.
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[2].substr(0, 22), "-0.00000000,0.00000000");
    box->boundary[0].x() = 0;
    box->edgeRadius = 1;
    // The mesher part is derived, not stored: an edge radius of 1 turns "exact" into "dc", so that
    // one field changes two parts.
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[13], "mesher=dc");
    box->edgeRadius = 0;
    box->curvedBoundary.emplace();
    // A boundary that is present but empty leaves the part empty, where an absent one writes
    // "none".
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[3], "");
    box->curvedBoundary.reset();
    box->twistCenter = V2(0, 0);
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[15], "twistCenter=0.00000000,0.00000000");
    box->twistCenter.reset();
    box->setMeshCellSize(0.5);
    // Cell sizes are not padded to eight places like the other numbers: 0.5 stays "0.5", and a
    // whole value keeps one decimal, "2.0".
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[12], "cellSize=0.5");
    box->setMeshCellSize(2.0);
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[12], "cellSize=2.0");
}

// The twin differs from the box in name, appearance and export flag only, and must sign the same.
// Values that live in the design are read when signing, so a changed variable shows without the
// body being touched.
TEST_F(BodyMeshSignature, FollowsTheDesignsVariablesAndPlanesButNotNamesOrLooks) {
    auto box = addBox(*design, "box");
    auto twin = addBox(*design, "twin");
    twin->setAppearance(BodyAppearance::parse("#FF0000", std::nullopt));
    twin->setShouldExport(false);
    EXPECT_EQ(BodyMeshCache::signature(*twin, *design), BodyMeshCache::signature(*box, *design));

    design->variables().setVariableValue(box->refDistance, 6);
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[6], "distance=6.00000000");
    // The plane part holds the index, then the origin, then the normal, so raising the origin to z
    // = 2 changes the third number after the index.
    design->variables().setVariableValue(design->referenceSystem().xy()->origin->refZ, 2);
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[1],
              "plane[0],0.00000000,0.00000000,2.00000000,0.00000000,0.00000000,1.00000000");
    // The box has no quality of its own, so the design's quality is the one written.
    design->meshQuality = MeshQuality::preview;
    EXPECT_EQ(parts(BodyMeshCache::signature(*box, *design))[11], "quality=preview");
}

TEST_F(BodyMeshSignature, BoundaryPiecesWriteTheirCurves) {
    auto box = addBox(*design, "box");
    // One piece of each curve kind. A piece reads as from->to:kind, followed by the curve's own
    // values in declaration order separated by colons; semicolons separate the pieces.
    box->curvedBoundary = std::vector<BoundarySegment>{
        segment(V2(0, 0), V2(1, 0), BoundaryLine{}),
        segment(V2(1, 0), V2(0, 1), BoundaryCircleArc{V2(0, 0), 1, 0, 1.5, true}),
        segment(V2(0, 1), V2(-2, 0), BoundaryEllipseArc{V2(0, 0), 2, 1, 0.25, 1.5, 3, false}),
        segment(V2(-2, 0), V2(0, 0), BoundaryCubicBezier{V2(-1, -1), V2(-0.5, -1)}),
    };
    // The second, empty hole must survive as "[]" in both lists, so that the number of holes can
    // be read from the text.
    box->curvedHoles = std::vector<std::vector<BoundarySegment>>{{segment(V2(3, 3), V2(4, 3), BoundaryLine{})}, {}};
    box->holes = std::vector<ExtrudedBody::Polygon>{{V2(3, 3), V2(4, 3)}, {}};
    const auto text = parts(BodyMeshCache::signature(*box, *design));
    EXPECT_EQ(text[3],
              "0.00000000,0.00000000->1.00000000,0.00000000:line;"
              "1.00000000,0.00000000->0.00000000,1.00000000:circle:0.00000000,0.00000000:1.00000000:0.00000000:"
              "1.50000000:true;"
              "0.00000000,1.00000000->-2.00000000,0.00000000:ellipse:0.00000000,0.00000000:2.00000000:1.00000000:"
              "0.25000000:1.50000000:3.00000000:false;"
              "-2.00000000,0.00000000->0.00000000,0.00000000:bezier:-1.00000000,-1.00000000:-0.50000000,-1.00000000");
    EXPECT_EQ(text[4], "[3.00000000,3.00000000;4.00000000,3.00000000],[]");
    EXPECT_EQ(text[5], "[3.00000000,3.00000000->4.00000000,3.00000000:line],[]");
}

// A long spline's profile (written in runs on several threads) reads as
// the same text point by point, piece by piece, in order: runs joined at
// their ends keep one separator between neighbours and none at either end.
TEST_F(BodyMeshSignature, ALongProfileReadsPointByPointInOrder) {
    auto box = addBox(*design, "box");
    // The same box is reused, so its points are cleared and its pieces replaced for each count.
    // Counts one apart, 65535 and 65536, are followed by a larger odd one.
    for (const std::size_t count : {65535u, 65536u, 100001u}) {
        box->boundary.clear();
        std::vector<BoundarySegment> pieces;
        std::string points, lines;
        for (std::size_t i = 0; i < count; ++i) {
            // Eighths keep every value exact in eight places.
            const V2 p(static_cast<double>(i) / 8, -static_cast<double>(i % 1000) / 8);
            // For i = 1 the piece runs from (0.125, -0.125) to (0.25, 0). The x values keep
            // growing, so a point dropped or out of order changes the text.
            const V2 q(p.x() + 0.125, 0);
            box->boundary.push_back(p);
            pieces.push_back(segment(p, q, BoundaryLine{}));
            const auto text = [](const V2& v) {
                std::string out;
                NumericFormatting::appendFixed(out, v.x(), 8);
                out += ',';
                NumericFormatting::appendFixed(out, v.y(), 8);
                return out;
            };
            // The separator goes in front of each entry but the first, which leaves none at either
            // end.
            if (i > 0) {
                points += ';';
                lines += ';';
            }
            points += text(p);
            lines += text(p) + "->" + text(q) + ":line";
        }
        box->curvedBoundary = std::move(pieces);
        const auto text = parts(BodyMeshCache::signature(*box, *design));
        EXPECT_EQ(text[2], points) << count << " points";
        EXPECT_EQ(text[3], lines) << count << " pieces";
    }
}

// Both sections write the same kinds of part, told apart by their start and end labels. Plane 7 is
// beyond the design's list and reads as missing, and the end section's empty hole list gives
// "endHoles=" where the start has "none".
TEST_F(BodyMeshSignature, ATwoSectionLoftNamesEachSide) {
    auto loft = LoftedBody::create(
        Uuid(), "loft", SketchProfile{0, {{0, 0}, {1, 0}, {0, 1}}, std::nullopt, std::nullopt, std::nullopt},
        SketchProfile{7, {{0, 0}, {2, 0}, {0, 2}}, std::nullopt, std::vector<LoftedBody::Polygon>{}, std::nullopt});
    loft->setMeshCellSize(0.25);
    EXPECT_EQ(BodyMeshCache::anyBodySignature(*loft, *design),
              "loft|start=plane[0],0.00000000,0.00000000,0.00000000,0.00000000,0.00000000,1.00000000|"
              "startPoly=0.00000000,0.00000000;1.00000000,0.00000000;0.00000000,1.00000000|startCurves=none|"
              "startHoles=none|startHoleCurves=none|end=plane(index:7,missing)|"
              "endPoly=0.00000000,0.00000000;2.00000000,0.00000000;0.00000000,2.00000000|endCurves=none|"
              "endHoles=|endHoleCurves=none|edgeRadius=0.00000000|quality=standard|cellSize=0.25");
}

TEST_F(BodyMeshSignature, BooleansSignTheirInputsInOrder) {
    addBox(*design, "a", 10);
    addBox(*design, "b", 20);
    auto none = addBoolean(*design, "none", {});
    EXPECT_EQ(BodyMeshCache::signature(*none, *design),
              "boolean|operation=union|blend=sharp|radius=0.00000000|quality=standard|cellSize=-|inputs=[]");

    auto cut = addBoolean(*design, "cut", {"a", "b"}, CSGOperation::difference);
    cut->blendMode = BlendMode::smooth;
    // The radius is a float, and 0.1f is slightly more than 0.1 (about 0.1000000015); at eight
    // places it still reads 0.10000000.
    cut->blendRadius = 0.1f;
    const auto a = BodyMeshCache::signature(*design->bodies().extrudedBodies()[0], *design);
    const auto b = BodyMeshCache::signature(*design->bodies().extrudedBodies()[1], *design);
    EXPECT_EQ(BodyMeshCache::anyBodySignature(*cut, *design),
              "boolean|operation=difference|blend=smooth|radius=0.10000000|quality=standard|cellSize=-|inputs=[" + a +
                  "," + b + "]");

    // A body used in two branches is signed in full both times.
    auto twice = addBoolean(*design, "twice", {"cut", "a"});
    // The full text of an input is nested between the brackets, so a change deep inside a boolean
    // also changes the signature of whatever is built on it.
    EXPECT_EQ(BodyMeshCache::signature(*twice, *design),
              "boolean|operation=union|blend=sharp|radius=0.00000000|quality=standard|cellSize=-|inputs=[" +
                  *BodyMeshCache::signature(*cut, *design) + "," + a + "]");
}

TEST_F(BodyMeshSignature, ABooleanReachedAgainBelowItselfBecomesACycleMarker) {
    auto a = addBoolean(*design, "A", {"B"});
    auto b = addBoolean(*design, "B", {"A"});
    const std::string head = "boolean|operation=union|blend=sharp|radius=0.00000000|quality=standard|cellSize=-|";
    // Signing A writes A, then its input B, then B's input A once more in full; only when B comes
    // up a second time does the marker take its place and end the recursion. That is why the head
    // appears three times.
    EXPECT_EQ(
        BodyMeshCache::signature(*a, *design), head + "inputs=[" + head + "inputs=[" + head + "inputs=[cycle(B)]]]");
}

// A caller may sign a body it has just made, before the design lists it: the
// body's own kind decides, not the list.
TEST_F(BodyMeshSignature, ABodyOutsideTheDesignsListIsSignedByItsOwnKind) {
    // Same profile, plane, distance and direction as the default box, but another id and a newly
    // made distance variable. Neither may show in the text; only the variable's value, 5, does.
    auto unlisted = ExtrudedBody::create(
        Uuid(), "box", SketchProfile{0, {{0, 0}, {10, 0}, {10, 10}, {0, 10}}, std::nullopt, std::nullopt, std::nullopt},
        design->variables().makeVarRef(5), ExtrusionDirection::positive);
    EXPECT_EQ(BodyMeshCache::anyBodySignature(*unlisted, *design), kSquareSignature);
    // The input has to be listed even when the boolean itself is not, because inputs are given by
    // name and looked up in the design.
    addBox(*design, "a");
    auto unlistedUnion = BooleanBody::create(Uuid(), "u", CSGOperation::union_, {"a"});
    EXPECT_EQ(BodyMeshCache::anyBodySignature(*unlistedUnion, *design),
              BodyMeshCache::signature(*addBoolean(*design, "listed", {"a"}), *design));
    // An instance part has no signature, so the result is empty and not a text that could match
    // another body's.
    auto part = InstancePart::create(Uuid(), "part", "part", meshcachetest::sphere(), std::nullopt, true);
    EXPECT_FALSE(BodyMeshCache::anyBodySignature(*part, *design));
}

TEST_F(BodyMeshSignature, ABooleanWithAnUnsignableInputHasNone) {
    addBox(*design, "a");
    // Even an identity copy of a signable box has no signature of its own.
    auto moved = TransformedBody::create(Uuid(), "moved", "a", BodyTransformSpec::copy(), Eigen::Matrix4d::Identity());
    design->bodies().addBody(moved);
    auto multi =
        MultiLoftedBody::create(Uuid(), "multi", {0, 0, 0}, {{}, {}, {}}, {std::nullopt, std::nullopt, std::nullopt});
    design->bodies().addBody(multi);

    // One input without a signature, or one name the design does not know, leaves the whole
    // boolean without one, whether it comes first or last. The last check shows that "a" alone is
    // not the cause.
    EXPECT_FALSE(BodyMeshCache::signature(*addBoolean(*design, "overMoved", {"a", "moved"}), *design));
    EXPECT_FALSE(BodyMeshCache::signature(*addBoolean(*design, "overMulti", {"multi", "a"}), *design));
    EXPECT_FALSE(BodyMeshCache::signature(*addBoolean(*design, "overUnknown", {"a", "nowhere"}), *design));
    EXPECT_FALSE(BodyMeshCache::anyBodySignature(*moved, *design));
    EXPECT_FALSE(BodyMeshCache::anyBodySignature(*multi, *design));
    EXPECT_TRUE(BodyMeshCache::signature(*addBoolean(*design, "fine", {"a"}), *design));
}

TEST_F(BodyMeshSignature, OffsetsOfOneSourceByDifferentAmountsDiffer) {
    addBox(*design, "a");
    auto source = meshcachetest::sphere();
    // The booleans share the same input and differ only in the field set on them, so the amount of
    // the offset is all that can tell byOne from byTwo.
    auto byOne = addBoolean(*design, "byOne", {"a"});
    byOne->setSdf(std::make_shared<SDFOffset>(source, 1.0f));
    auto byTwo = addBoolean(*design, "byTwo", {"a"});
    byTwo->setSdf(std::make_shared<SDFOffset>(source, 2.0f));
    auto plain = addBoolean(*design, "plain", {"a"});
    plain->setSdf(source);

    const auto one = *BodyMeshCache::signature(*byOne, *design);
    EXPECT_NE(one, *BodyMeshCache::signature(*byTwo, *design));
    EXPECT_EQ(parts(one).back(), "offset=1.00000000");
    // A field that is not an offset adds no part, so the last piece after splitting is the tail of
    // the nested box, with the bracket that closes the inputs.
    EXPECT_EQ(parts(*BodyMeshCache::signature(*plain, *design)).back(), "twistCenter=none]");
}
