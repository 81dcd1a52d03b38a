/*
 * Checks how dimension constraints become the annotations drawn over a sketch: their kind, label
 * text, offset key, anchor and label position. The tests draw geometry, add dimensions to it and
 * read the list that DimensionAnnotations builds from the model and the view transform. Anchors
 * follow the geometry in sketch units, while clearances are fixed in screen points, so several
 * tests change the scale and convert between the two. Keys are made from script names, and a label
 * offset stored in the sketch under such a key replaces the automatic placement.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <locale>
#include <numbers>

#include "Design/Constraints/RadiusConstraint.hpp"
#include "DimensionSketch.hpp"
#include "SettingsFixture.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Sketch/SketchCounterparts3D.hpp"
#include "SketchView/DimensionAnnotations.hpp"
#include "SketchView/DimensionLabelPlacement.hpp"
#include "Utilities/NumericFormatting.hpp"

using namespace brenmoor;
namespace AnnotationKinds = DimensionAnnotationKinds;

namespace {

class DimensionAnnotationTest : public SettingsFixture, public DimensionSketch {
protected:
    Transform transform;
    // Built afresh on each call, so a test sees its latest changes to the transform, the model and
    // the stored offsets.
    std::vector<DimensionAnnotation> annotations() { return DimensionAnnotations::build(*model, transform); }
};

TEST_F(DimensionAnnotationTest, DistanceBetweenALinesEndsIsItsLengthInEitherOrderOtherwiseAPointDistance) {
    auto l = line({0, 0}, {30, 0});
    auto loose = point(0, 20);
    model->counterparts3D().ensure3DExists(l);
    // The fixture's line() alone gives no script name, and the distances below pick only points.
    // The line is named here because the expected key is made from its name.
    model->naming().requireSymbolName(*l);
    dimension(SketchDimensionKind::pointDistance, picked({l->point1, l->point2}, {}, {}, {}), "30");
    dimension(SketchDimensionKind::pointDistance, picked({l->point2, l->point1}, {}, {}, {}), "30");
    // This distance starts at the same end point, but its other point is not on the line's other
    // end, so it must not become a line length.
    dimension(SketchDimensionKind::pointDistance, picked({l->point1, loose}, {}, {}, {}), "20");

    const auto list = annotations();
    ASSERT_EQ(list.size(), 3u);
    for (int i : {0, 1}) {
        const auto* kind = std::get_if<AnnotationKinds::LineLength>(&list[i].kind);
        ASSERT_NE(kind, nullptr) << i;
        EXPECT_EQ(kind->line, l);
        EXPECT_EQ(list[i].offsetKey, nameOf(*l) + ".length");
        EXPECT_EQ(list[i].label, "30");
    }
    const auto* free = std::get_if<AnnotationKinds::PointDistance>(&list[2].kind);
    ASSERT_NE(free, nullptr);
    // The key lists the points in the order they were picked.
    EXPECT_EQ(list[2].offsetKey, "distance(" + nameOf(*l->point1) + "," + nameOf(*loose) + ")");
    EXPECT_EQ(list[2].id, list[2].constraint->objectId());
}

TEST_F(DimensionAnnotationTest, KeysNameEveryKindWithTheScriptsNames) {
    auto base = line({0, 0}, {40, 0});
    auto slanted = line({0, 0}, {0, 40});
    auto p = point(10, 10);
    auto c = circle({50, 50}, 5);
    auto a = arc({0, 0}, {10, 0}, {0, 10}, false);
    // The picked lists are points, lines, circles and arcs, in that order. Each value matches the
    // drawn geometry, here the height 10 of the point above the base line.
    dimension(SketchDimensionKind::pointLineDistance, picked({p}, {base}, {}, {}), "10");
    dimension(SketchDimensionKind::circleRadius, picked({}, {}, {c}, {}), "5");
    dimension(SketchDimensionKind::circleRadius, picked({}, {}, {}, {a}), "10");
    dimension(SketchDimensionKind::lineAngle, picked({}, {base, slanted}, {}, {}), "90");

    const auto list = annotations();
    ASSERT_EQ(list.size(), 4u);
    const std::vector<std::pair<std::string, std::string>> expected{
        {"pointlinedistance(" + nameOf(*p) + "," + nameOf(*base) + ")", "10"},
        {nameOf(*c) + ".radius", "R5"},
        {nameOf(*a) + ".radius", "R10"},
        {"angle(" + nameOf(*base) + "," + nameOf(*slanted) + ")", "90°"},
    };
    // The annotations are expected in the order in which the dimensions were added, so they are
    // compared by index.
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].offsetKey, expected[i].first) << i;
        EXPECT_EQ(list[i].label, expected[i].second) << i;
    }
    // Circle and arc radii share the form of key and label, so only the kind tells them apart.
    EXPECT_TRUE(std::holds_alternative<AnnotationKinds::ArcRadius>(list[2].kind));
}

TEST_F(DimensionAnnotationTest, OtherPlanesDeletedElementsAndParallelAnglesGiveNone) {
    auto first = line({0, 0}, {10, 0});
    auto parallel = line({0, 5}, {10, 5});
    auto gone = circle({0, 20}, 3);
    // Parallel lines have no crossing from which an angle could be drawn, so this dimension gives
    // no annotation although its constraint exists.
    dimension(SketchDimensionKind::lineAngle, picked({}, {first, parallel}, {}, {}), "0");
    dimension(SketchDimensionKind::circleRadius, picked({}, {}, {gone}, {}), "3");
    dimension(SketchDimensionKind::lineLength, picked({}, {first}, {}, {}), "10");
    // Removed after it was dimensioned, so the list has to cope with a dimension whose circle is
    // gone.
    model->edits().removeElement(gone);

    auto list = annotations();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(std::get<AnnotationKinds::LineLength>(list[0].kind).line, first);

    // The length is still in the design, but its line belongs to the first sketch plane and must
    // not show on another.
    model->planes().setCurrentSketchIndex(1);
    EXPECT_TRUE(annotations().empty());
}

TEST_F(DimensionAnnotationTest, LabelsShowTheUnitAndTheBoundVariable) {
    struct Case {
        std::optional<std::string> name;
        double value;
        bool isRadius;
        bool isAngle;
        const char* label;
    };
    // Trailing zeros are dropped, 12.3456 is rounded to two decimals, and -0.0001 rounds to zero
    // and must lose its minus sign.
    for (const Case& c : std::vector<Case>{{std::nullopt, 12.5, false, false, "12.5"},
                                           {"r1", 5, true, false, "r1 = R5"},
                                           {std::nullopt, 90, false, true, "90°"},
                                           {std::nullopt, 12.3456, false, false, "12.35"},
                                           {std::nullopt, -0.0001, false, false, "0"}}) {
        EXPECT_EQ(DimensionAnnotations::dimensionLabel(c.name, c.value, c.isRadius, c.isAngle), c.label);
    }
    auto c = circle({0, 0}, 5);
    variable("r1", 5);
    // The value is given as the variable's name, so the label shows that name before the number
    // and the annotation carries it separately.
    dimension(SketchDimensionKind::circleRadius, picked({}, {}, {c}, {}), "r1");
    EXPECT_EQ(annotations().at(0).label, "r1 = R5");
    EXPECT_EQ(annotations().at(0).variableName, "r1");
}

// The user's decimals, never the process locale's decimal comma.
TEST_F(DimensionAnnotationTest, FourDecimalsShowPiWithAPointUnderADecimalCommaLocale) {
    // A facet of our own brings the decimal comma to C++ formatting even on a machine that has
    // none of the locales named below.
    struct CommaPunctuation : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    // Copied into a string, because a later setlocale call may overwrite the text that the
    // returned pointer refers to.
    const std::string previousC = std::setlocale(LC_ALL, nullptr);
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunctuation));
    // C functions follow a locale of their own, set apart from the C++ one. The first installed
    // name is taken; if there is none, only the C++ part is under test.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) break;
    }
    NumberFormattingSettings::setDecimalPlaces(4);
    auto c = circle({0, 0}, std::numbers::pi);
    // The dimension's text is also written under the comma locale, so the serialised number has to
    // keep its point as well.
    dimension(
        SketchDimensionKind::circleRadius, picked({}, {}, {c}, {}), NumericFormatting::serialize(std::numbers::pi));
    const auto label = annotations().at(0).label;
    // Both locales are put back before the label is checked, so a failing check does not leave the
    // comma behind for other tests.
    std::locale::global(previous);
    std::setlocale(LC_ALL, previousC.c_str());
    EXPECT_EQ(label, "R3.1416");
}

// A lone line has no outline to stand outside of: its label keeps to the
// left of the line's direction, its box 18 points clear of the line.
TEST_F(DimensionAnnotationTest, ALinearLabelClearsItsDimensionByEighteenPointsAtEveryZoom) {
    auto l = line({0, 0}, {40, 0});
    dimension(SketchDimensionKind::lineLength, picked({}, {l}, {}, {}), "40");
    for (double scale : {1.0, 4.0}) {
        transform.scale(scale, {0, 0});
        const auto a = annotations().at(0);
        // The 18 points are measured to the edge of the box, while the position is its centre, so
        // half the height of the box is added.
        const double halfBox =
            DimensionLabelPlacement::boxSize(DimensionLabelPlacement::estimatedTextSize(a.label)).height / 2;
        EXPECT_NEAR(a.sketchOffset.width, 0, 1e-4);
        // The offset is kept in sketch units. Multiplied by the scale it must give the same number
        // of points, so at scale 4 it is a quarter as long as at 1.
        EXPECT_NEAR(a.sketchOffset.height * scale, 18 + halfBox, 1e-3);
        EXPECT_NEAR((a.screenPosition - a.anchorPosition).y(), 18 + halfBox, 1e-3) << scale;
        EXPECT_NEAR((a.anchorPosition - transform.applySketchToScreen({20, 0})).norm(), 0, 1e-4);
    }
    // An offset stored under the line's key is taken as it stands, with no clearance added: the
    // anchor (20, 0) moved by (3, -4) puts the label at (23, -4).
    model->sketchStore().setDimensionLabelOffset({3, -4}, nameOf(*l) + ".length");
    const auto moved = annotations().at(0);
    EXPECT_EQ(moved.sketchOffset, (Size2{3, -4}));
    EXPECT_NEAR((moved.screenPosition - transform.applySketchToScreen({23, -4})).norm(), 0, 1e-4);
}

// A rectangle drawn anticlockwise, so that the left of every edge is its
// inside: its width, its height and a distance along its bottom edge whose
// label would sit on the width's. At every zoom no label box enters the
// rectangle and none overlaps another.
TEST_F(DimensionAnnotationTest, LabelsStandOutsideTheOutlineAndClearOfEachOther) {
    auto a = point(0, 0);
    auto b = point(40, 0);
    auto c = point(40, 20);
    auto d = point(0, 20);
    // The edges share their corner points, which closes the outline.
    auto bottom = lineBetween(a, b);
    auto right = lineBetween(b, c);
    lineBetween(c, d);
    lineBetween(d, a);
    // Half of the bottom edge: the distance from the corner is 20 and lies on the same line as the
    // width of 40, so the two labels compete for the same strip.
    auto middle = point(20, 0);
    dimension(SketchDimensionKind::lineLength, picked({}, {bottom}, {}, {}), "40");
    dimension(SketchDimensionKind::lineLength, picked({}, {right}, {}, {}), "20");
    dimension(SketchDimensionKind::pointDistance, picked({a, middle}, {}, {}, {}), "20");
    // The area found here is the outline that the labels have to avoid. Without it each edge would
    // be treated as a lone line, with its label on the left and so inside the rectangle.
    model->updateAreaDetection(true);
    ASSERT_EQ(model->areas().size(), 1u);
    for (double scale : {0.5, 1.0, 4.0}) {
        transform.scale(scale, {0, 0});
        const auto list = annotations();
        ASSERT_EQ(list.size(), 3u);
        const Point2 low = transform.applySketchToScreen({0, 0});
        const Point2 high = transform.applySketchToScreen({40, 20});
        // Shrunk by half a point on each side, so that a box that merely touches the edge does not
        // count as inside.
        const Rect2 inside = Rect2::spanning(low.x(), low.y(), high.x(), high.y()).insetBy(0.5, 0.5);
        std::vector<Rect2> boxes;
        for (const auto& annotation : list) {
            // The boxes are built with the same estimated text size that the placement offers, not
            // with measured text.
            const Rect2 box = DimensionLabelPlacement::box(
                annotation.screenPosition,
                DimensionLabelPlacement::boxSize(DimensionLabelPlacement::estimatedTextSize(annotation.label)));
            EXPECT_FALSE(box.intersects(inside)) << annotation.label << " at scale " << scale;
            // Each box is compared with those before it, which covers each pair once.
            for (const Rect2& other : boxes) {
                EXPECT_FALSE(box.insetBy(0.5, 0.5).intersects(other)) << annotation.label << " at scale " << scale;
            }
            boxes.push_back(box);
        }
    }
}

// Unnamed elements get no key and no name; looking records nothing, even a
// name the registry only knows through an element's 3D twin.
TEST_F(DimensionAnnotationTest, LookingRegistersNoName) {
    auto unnamed = line({0, 0}, {10, 0});
    // With logging suppressed, adding the dimension gives the line no script name, which leaves it
    // unnamed for the checks below.
    model->replay().withInternalLoggingSuppressed(
        [&] { dimension(SketchDimensionKind::lineLength, picked({}, {unnamed}, {}, {}), "10"); });
    auto named = line({0, 20}, {10, 20});
    dimension(SketchDimensionKind::lineLength, picked({}, {named}, {}, {}), "10");
    const std::string name = nameOf(*named);
    // The name is taken off the line and out of the registry under the line's own id. What remains
    // is the entry for its 3D twin, through which the key must still be found.
    named->scriptSymbolName.reset();
    logger.symbolRegistry().variableMap.erase(named->objectId());

    // Counted after the erase, so a lookup that wrote the name back would raise the number.
    const auto registeredBefore = logger.symbolRegistry().variableMap.size();
    const auto list = annotations();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].offsetKey, std::nullopt);
    EXPECT_EQ(list[1].offsetKey, name + ".length");
    EXPECT_EQ(logger.symbolRegistry().variableMap.size(), registeredBefore);
    // Finding the name through the twin must not store it on the line either.
    EXPECT_FALSE(named->scriptSymbolName);
    EXPECT_FALSE(unnamed->scriptSymbolName);
}

TEST_F(DimensionAnnotationTest, AnchorsOfRadiiAnglesAndFeetBeyondTheSegment) {
    auto base = line({0, 0}, {10, 0});
    auto p = point(30, 8);
    auto c = circle({5, 5}, 4);
    // The same points as an anticlockwise arc would span a quarter turn; clockwise the arc covers
    // three quarters, which moves its middle to the opposite side.
    auto clockwise = arc({0, 0}, {10, 0}, {0, 10}, true);
    auto upright = line({0, 0}, {0, 10});
    dimension(SketchDimensionKind::pointLineDistance, picked({p}, {base}, {}, {}), "8");
    dimension(SketchDimensionKind::circleRadius, picked({}, {}, {c}, {}), "4");
    dimension(SketchDimensionKind::circleRadius, picked({}, {}, {}, {clockwise}), "10");
    dimension(SketchDimensionKind::lineAngle, picked({}, {base, upright}, {}, {}), "90");
    // A scale other than 1 separates distances fixed in points from those that follow the
    // geometry.
    transform.scale(2, {0, 0});
    const auto list = annotations();
    ASSERT_EQ(list.size(), 4u);
    // Anchors are given in screen points; turned back into sketch units, they can be compared with
    // the drawn coordinates.
    auto sketchAnchor = [&](const DimensionAnnotation& a) { return transform.applyScreenToSketch(a.anchorPosition); };
    // The foot (30, 0) lies on the line's extension.
    EXPECT_NEAR((sketchAnchor(list[0]) - Point2(30, 4)).norm(), 0, 1e-4);
    // Three quarters of the radius to the right of the centre: 5 + 0.75 · 4 = 8.
    EXPECT_NEAR((sketchAnchor(list[1]) - Point2(8, 5)).norm(), 0, 1e-4);
    // Clockwise from +x to +y runs through the lower half: mid-angle −135°.
    const double r = 7.5 / std::numbers::sqrt2;
    // Again three quarters of the radius, 7.5 of 10, in the direction of the arc's middle, so both
    // coordinates are about -5.3.
    EXPECT_NEAR((sketchAnchor(list[2]) - Point2(-r, -r)).norm(), 0, 1e-4);
    // Bisector of the half-lines towards (5, 0) and (0, 5), 0.6 · 5 = 3 beyond 24 / 2 = 12 points.
    EXPECT_NEAR((sketchAnchor(list[3]) - Point2(12, 12) / std::numbers::sqrt2).norm(), 0, 1e-4);
}

}  // namespace
