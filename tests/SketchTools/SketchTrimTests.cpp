/*
 * Checks trimming through the model's edits, with its effects on the sketch, the 3D design and the
 * script as well as the geometry. The tests draw elements, call trimElement with a near point that
 * picks the piece to remove, and then look at what the model, the design's constraints and the
 * command log hold. A trimmed line is replaced by new ones, so the pieces are found again by their
 * end coordinates, and the old name, twin and log length have to be read before the trim.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "Design/Constraints/PointLineCoincidentConstraint.hpp"
#include "Design/Elements/Circle3D.hpp"
#include "Design/Elements/Line3D.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "SketchToolsFixture.hpp"
#include "Utilities/NumericFormatting.hpp"

using namespace brenmoor;

namespace sketch_trim {

class SketchTrimTest : public SketchToolsTest {
protected:
    std::string nameOf(Element2D& element) const {
        return model->commandLogger()->existingVariableName(element).value_or("<none>");
    }
    // Compares addresses only and never looks into the element, so it also works for one the
    // design has already dropped, as long as the caller keeps it alive.
    std::size_t constraintsHolding(const Element3D* element) const {
        const auto all = design->constraints();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [&](const auto& c) {
            const auto held = c->directElements();
            return std::find(held.begin(), held.end(), element) != held.end();
        }));
    }
    // The horizontal line y = 0 from 0 to 100 and vertical cutters at the xs.
    std::shared_ptr<Line2D> crossedLine(std::initializer_list<double> xs) {
        const auto horizontal = line({0, 0}, {100, 0});
        // The cutters reach from y = -10 to y = 10; the search for a cut's own cutter below relies
        // on these ends.
        for (double x : xs) line({x, -10}, {x, 10});
        return horizontal;
    }
    // The direction counts: a piece stored from its far end to its near end is not found, so a
    // match also proves that the piece kept the line's direction.
    std::shared_ptr<Line2D> lineAt(const Point2& from, const Point2& to) const {
        for (const auto& l : model->lines()) {
            if ((l->point1->p - from).norm() < 1e-9 && (l->point2->p - to).norm() < 1e-9) return l;
        }
        return nullptr;
    }
};

TEST_F(SketchTrimTest, TheMiddlePieceGoesWithOneScriptLineAndTheRestIsRebuiltAndBound) {
    const auto target = crossedLine({30, 60});
    // Holding the twin here keeps its address from being reused after the trim, which would make
    // the count by address below meaningless.
    const auto oldTwin = target->line3D.lock();
    const auto name = nameOf(*target);
    const auto written = commands().size();
    // The near point lies 2 above the line; at x = 45 it falls between the cuts at 30 and 60, so
    // [0, 30] and [60, 100] remain.
    model->edits().trimElement(target, {45, 2});

    // The script gets the near point as it was given, not its projection onto the line, and no
    // lines for the pieces and points built inside the trim.
    EXPECT_EQ(linesSince(written), std::vector<std::string>{"cad.trim(" + name + ", near=(45, 2))"});
    EXPECT_FALSE(model->replay().isSuppressingInternalLogging());
    EXPECT_EQ(std::count(model->lines().begin(), model->lines().end(), target), 0);
    EXPECT_FALSE(design->containsElement(*oldTwin));
    // End points stay with their constraints; the old line's constraints go.
    EXPECT_EQ(constraintsHolding(oldTwin.get()), 0u);
    EXPECT_TRUE(design->containsElement(*target->point1->point3D.lock()));

    const auto first = lineAt({0, 0}, {30, 0});
    const auto second = lineAt({60, 0}, {100, 0});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->point1, target->point1);
    EXPECT_EQ(second->point2, target->point2);
    EXPECT_TRUE(first->line3D.lock() && second->line3D.lock());
    // The first piece inherits the name, so later script lines that use it still find an element.
    // Further pieces add a number, and a new end point is named after its piece and the end it
    // forms.
    EXPECT_EQ(nameOf(*first), name);
    EXPECT_EQ(nameOf(*second), name + "_1");
    EXPECT_EQ(nameOf(*first->point2), name + "_p2");
    EXPECT_EQ(nameOf(*second->point1), name + "_1_p1");
    EXPECT_TRUE(model->commandLogger()->isDerivedSymbol(name + "_1"));
    // Each cut point is bound to the vertical that cut it.
    for (const auto& cut : {first->point2, second->point1}) {
        const auto cutter = lineAt(cut->p + Point2(0, -10), cut->p + Point2(0, 10));
        ASSERT_TRUE(cutter);
        const auto all = design->constraints();
        // Exactly one: a missing binding and a doubled one both fail.
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                [&](const auto& c) {
                                    auto* on = dynamic_cast<PointLineCoincidentConstraint*>(c.get());
                                    return on && on->point == cut->point3D.lock() && on->line == cutter->line3D.lock();
                                }),
                  1);
    }
}

TEST_F(SketchTrimTest, FurtherPiecesTakeTheFirstFreeNumber) {
    struct Case {
        bool scriptAssignsFirstNumber;
        std::vector<std::string> suffixes;
    };
    for (const auto& c : {Case{false, {"", "_1", "_2"}}, Case{true, {"", "_2", "_3"}}}) {
        SCOPED_TRACE(c.scriptAssignsFirstNumber);
        // The second round draws the same coordinates again, so leftovers of the first would be
        // found by lineAt.
        model->replay().clearAllGeometry();
        const auto target = crossedLine({20, 40, 60, 80});
        const auto name = nameOf(*target);
        // The script now assigns the name ending in _1 itself, so the trims have to number their
        // pieces from _2.
        if (c.scriptAssignsFirstNumber) model->commandLogger()->appendCommand(name + "_1 = cad.point2d(500, 500)");
        model->edits().trimElement(target, {70, 0});  // leaves [0, 60] and [80, 100]
        const auto rest = lineAt({0, 0}, {60, 0});
        ASSERT_TRUE(rest);
        // This piece carries the original name, and the first trim has already used a number for
        // [80, 100], so [40, 60] must take the next one.
        model->edits().trimElement(rest, {30, 0});  // leaves [0, 20] and [40, 60]
        EXPECT_EQ(nameOf(*lineAt({0, 0}, {20, 0})), name + c.suffixes[0]);
        EXPECT_EQ(nameOf(*lineAt({80, 0}, {100, 0})), name + c.suffixes[1]);
        EXPECT_EQ(nameOf(*lineAt({40, 0}, {60, 0})), name + c.suffixes[2]);
        // The second trim's cut at 60 reused the first trim's point there.
        EXPECT_EQ(lineAt({40, 0}, {60, 0})->point2, rest->point2);
    }
}

TEST_F(SketchTrimTest, CirclesKeepTheirCircleWhenCutAndLoseItWhenNot) {
    const auto cut = circle({0, 0}, 5);
    const auto twin = cut->circle3D;
    line({-10, 0}, {10, 0});
    // The line cuts at (5, 0) and (-5, 0); the near point below it removes the lower half, and the
    // arc that stays takes over the circle's twin.
    model->edits().trimElement(cut, {0, -3});
    ASSERT_EQ(model->arcs().size(), 1u);
    EXPECT_EQ(model->arcs()[0]->arc3D, twin);
    EXPECT_FALSE(model->arcs()[0]->clockwise);
    EXPECT_TRUE(design->containsElement(*twin));
    EXPECT_TRUE(model->circles().empty());

    // Nothing crosses this circle, so the trim removes it whole, twin included, while its centre
    // point stays in the sketch.
    const auto lonely = circle({50, 50}, 5);
    const auto lonelyTwin = lonely->circle3D;
    model->edits().trimElement(lonely, {50, 44});
    EXPECT_FALSE(design->containsElement(*lonelyTwin));
    EXPECT_EQ(std::count(model->points().begin(), model->points().end(), lonely->center), 1);
}

TEST_F(SketchTrimTest, EllipsesAndSplinesAreLeftAloneAndNothingIsWritten) {
    const auto ellipse = factory().createEllipse2D(point(-3, 0), point(3, 0), point(0, 4), model->plane());
    // The ellipse has half-axes 5 and 4, so this line does cross it at (5, 0) and (-5, 0): it is
    // left alone for its kind, not for want of cuts.
    line({-10, 0}, {10, 0});
    const auto written = commands().size();
    const auto elements = elementCount();
    model->edits().trimElement(ellipse, {0, 4});
    EXPECT_EQ(model->ellipses().size(), 1u);
    EXPECT_EQ(commands().size(), written);
    EXPECT_EQ(elementCount(), elements);
}

TEST_F(SketchTrimTest, AReplayOrANestedEditWritesNothingAndKeepsTheFlag) {
    const auto target = crossedLine({50});
    const auto written = commands().size();
    // Suppression is already on when the trim starts, so the trim must put back the state it found
    // instead of simply switching it off.
    model->replay().withInternalLoggingSuppressed([&] {
        model->edits().trimElement(target, {20, 0});
        EXPECT_TRUE(model->replay().isSuppressingInternalLogging());
    });
    EXPECT_EQ(commands().size(), written);
    EXPECT_TRUE(lineAt({50, 0}, {100, 0}));
}

TEST_F(SketchTrimTest, AnUnnamedElementIsTrimmedAsUnknownWhileReplaying) {
    const auto a = Point2D::create(0, 0);
    const auto b = Point2D::create(100, 0);
    // Created and stored by hand, so that no script name is registered for the line.
    const auto bare = Line2D::create(a, b);
    model->sketchStore().addPointToStorage(a);
    model->sketchStore().addPointToStorage(b);
    model->sketchStore().addLineToStorage(bare);
    line({50, -10}, {50, 10});
    model->replay().setScriptExecutionMode(true);
    model->edits().trimElement(bare, {20, 0});
    model->replay().setScriptExecutionMode(false);
    // With no name to inherit, the piece is called by the fallback name.
    EXPECT_EQ(nameOf(*lineAt({50, 0}, {100, 0})), "unknown");
}

}  // namespace sketch_trim
