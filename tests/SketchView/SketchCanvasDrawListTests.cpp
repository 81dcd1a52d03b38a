/*
 * Checks the list of draw commands that SketchCanvasDrawListBuilder makes from an editor state and
 * a tool preview, without painting anything. The fixture owns design, model, editor and preview; a
 * test changes these, calls build() for a new snapshot and reads the commands back by layer. A
 * line is found by where its path starts on screen, a point by its index in the model, so both
 * helpers depend on what the builder emits and in which order. The grid and marker tests need no
 * model and call the builder's append functions with a transform of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/Elements/Transform.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchRectangle.hpp"
#include "SketchView/SketchCanvasDrawListBuilder.hpp"
#include "SketchView/SketchCanvasToolPreview.hpp"
#include "SketchView/SketchEditorState.hpp"

using namespace brenmoor;

namespace {

using DrawCommand = SketchCanvasDrawCommand;
using DrawLayer = SketchCanvasLayer;
using DrawColor = SketchCanvasColor;

// The points a path visits, in order (ellipses by their rectangle's centre).
std::vector<Point2> canvasPathPoints(const SketchCanvasPath& path) {
    std::vector<Point2> points;
    // Other element kinds, such as Close, add no point, so a closed rectangle gives four points
    // and not five.
    for (const auto& element : path.elements()) {
        if (const auto* move = std::get_if<Path2D::MoveTo>(&element)) points.push_back(move->point);
        if (const auto* line = std::get_if<Path2D::LineTo>(&element)) points.push_back(line->point);
        if (const auto* ellipse = std::get_if<Path2D::Ellipse>(&element)) {
            // A rectangle {97, 97, 6, 6} gives the centre (100, 100).
            points.push_back({ellipse->rect.x + ellipse->rect.width / 2, ellipse->rect.y + ellipse->rect.height / 2});
        }
    }
    return points;
}

class SketchCanvasDrawListTest : public ::testing::Test {
protected:
    // Members are initialised in this order: the model needs the design, and the editor needs the
    // model. Reordering them would pass on a pointer that is not set yet.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("canvas test", 1));
    SketchEditorState editor{model};
    SketchCanvasToolPreview preview;

    SketchCanvasDrawList build() const { return SketchCanvasDrawListBuilder::build(editor, preview); }

    // The one command of a layer whose path first visits `at` on screen.
    const DrawCommand* commandAt(const SketchCanvasDrawList& list, DrawLayer layer, const Point2& at,
                                 DrawCommand::Operation operation = DrawCommand::Operation::stroke) const {
        for (const DrawCommand* command : list.inLayer(layer)) {
            const auto points = canvasPathPoints(command->path);
            // The empty check comes first because front() on an empty vector is undefined. Only
            // the start is compared, within 1e-3 on screen, so two commands of one layer that
            // start at the same place cannot be told apart here.
            if (command->operation == operation && !points.empty() && (points.front() - at).norm() < 1e-3) {
                return command;
            }
        }
        return nullptr;
    }
    // Reads the editor's transform at the time of the call, so it matches a list only if the view
    // has not changed since that list was built.
    Point2 screen(double x, double y) const { return editor.transform().applySketchToScreen({x, y}); }
    // Points draw one ring each, in the model's order.
    const DrawCommand* ringOf(const SketchCanvasDrawList& list, const std::shared_ptr<Point2D>& point) const {
        const auto& points = model->points();
        const auto at = std::find(points.begin(), points.end(), point);
        const auto rings = list.inLayer(DrawLayer::points);
        // Pairing by index means something only while there is exactly one ring per point. On a
        // different count, or for a point the model does not hold, the result is null, which
        // callers assert on before use.
        if (at == points.end() || rings.size() != points.size()) return nullptr;
        return rings[static_cast<std::size_t>(at - points.begin())];
    }
};

// One table covers origin, selection and construction together, because these rules overlap: a
// selected construction line has to settle which colour, width and dash win.
TEST_F(SketchCanvasDrawListTest, PointsAndElementsTakeTheirColourWidthAndDashFromSelectionAndKind) {
    editor.setViewSize({800, 600});
    editor.centerOriginOnFirstAppear();
    const auto origin = Point2D::create(0, 0);
    // This point is practically on top of the origin on screen, yet it must be drawn as an
    // ordinary one. Its ring therefore has to be found through ringOf, not by position.
    const auto nearOrigin = Point2D::create(0, 2e-6);
    const auto selectedPoint = Point2D::create(50, 50);
    for (const auto& point : {origin, nearOrigin, selectedPoint}) model->sketchStore().addPointToStorage(point);
    // The four lines start at the same x but at y 10, 20, 30 and 40, so that the start alone
    // identifies each of them in commandAt.
    const auto construction = Line2D::create(Point2D::create(-50, 10), Point2D::create(-10, 10));
    construction->isConstruction = true;
    const auto selectedConstruction = Line2D::create(Point2D::create(-50, 20), Point2D::create(-10, 20));
    selectedConstruction->isConstruction = true;
    const auto ordinary = Line2D::create(Point2D::create(-50, 30), Point2D::create(-10, 30));
    const auto selectedLine = Line2D::create(Point2D::create(-50, 40), Point2D::create(-10, 40));
    for (const auto& line : {construction, selectedConstruction, ordinary, selectedLine})
        model->sketchStore().addLineToStorage(line);
    const auto circle = Circle2D::create(Point2D::create(60, -60), 5);
    model->sketchStore().addCircleToStorage(circle);
    // The element type is spelled out because a braced list of points and lines has no common type
    // to deduce.
    for (const std::shared_ptr<Element2D>& e :
         std::vector<std::shared_ptr<Element2D>>{selectedPoint, selectedConstruction, selectedLine}) {
        editor.toggleSelection(e);
    }

    struct Case {
        const char* what;
        DrawLayer layer;
        // Used only for lines. When point is set, the lookup goes through ringOf and this stays at
        // its default.
        Point2 sketchStart;
        std::shared_ptr<Point2D> point;
        DrawColor color;
        double width;
        std::vector<double> dash;
    };
    // Selection replaces the colour in each kind, but it widens only the ordinary line, from 1 to
    // 2. A selected construction line keeps width 1 and its {6, 4} dash, and a selected point
    // keeps width 2.
    const std::vector<Case> cases{
        {"origin point", DrawLayer::points, {}, origin, DrawColor::orange, 3, {}},
        {"point 2e-6 off the origin", DrawLayer::points, {}, nearOrigin, DrawColor::red, 2, {}},
        {"selected point", DrawLayer::points, {}, selectedPoint, DrawColor::blue, 2, {}},
        {"construction line", DrawLayer::lines, {-50, 10}, nullptr, DrawColor::orange, 1, {6, 4}},
        {"selected construction line", DrawLayer::lines, {-50, 20}, nullptr, DrawColor::blue, 1, {6, 4}},
        {"ordinary line", DrawLayer::lines, {-50, 30}, nullptr, DrawColor::red, 1, {}},
        {"selected line", DrawLayer::lines, {-50, 40}, nullptr, DrawColor::blue, 2, {}},
    };
    const SketchCanvasDrawList list = build();
    for (const auto& c : cases) {
        const DrawCommand* command = c.point ? ringOf(list, c.point)
                                             : commandAt(list, c.layer, screen(c.sketchStart.x(), c.sketchStart.y()));
        // Must be an ASSERT, since the lines below dereference the command.
        ASSERT_NE(command, nullptr) << c.what;
        EXPECT_EQ(command->color, c.color) << c.what;
        EXPECT_EQ(command->opacity, 1) << c.what;
        EXPECT_EQ(command->stroke.width, c.width) << c.what;
        EXPECT_EQ(command->stroke.dash, c.dash) << c.what;
    }
    ASSERT_EQ(list.inLayer(DrawLayer::circles).size(), 1u);
    EXPECT_EQ(list.inLayer(DrawLayer::circles)[0]->color, DrawColor::red);

    // The frame's order: grid, elements by kind, points.
    std::vector<DrawLayer> order;
    for (const auto& command : list.commands()) {
        // Runs of the same layer collapse into one entry. A layer that came back later in the
        // frame would be entered twice and fail the comparison, so this also proves that layers
        // are not interleaved.
        if (order.empty() || order.back() != command.layer) order.push_back(command.layer);
    }
    EXPECT_EQ(
        order, (std::vector<DrawLayer>{DrawLayer::grid, DrawLayer::lines, DrawLayer::circles, DrawLayer::points}));
}

// Both points lie on the origin, so only the identity of the dragged object can separate them. The
// drag adds 1 to the origin width of 3, and the twin stays at 3.
TEST_F(SketchCanvasDrawListTest, TheDraggedPointIsOneWiderThanAnotherAtTheSamePlace) {
    editor.setViewSize({800, 600});
    const auto dragged = Point2D::create(0, 0);
    const auto twin = Point2D::create(0, 0);
    model->sketchStore().addPointToStorage(dragged);
    model->sketchStore().addPointToStorage(twin);
    editor.startPointDrag(dragged);
    // Confirms that the drag was taken up; otherwise a wrong width below would be hard to explain.
    ASSERT_EQ(editor.draggedPoint(), dragged);
    const SketchCanvasDrawList list = build();
    ASSERT_TRUE(ringOf(list, dragged) && ringOf(list, twin));
    EXPECT_EQ(ringOf(list, dragged)->stroke.width, 4) << "the origin ring while dragged";
    EXPECT_EQ(ringOf(list, twin)->stroke.width, 3) << "another point at the same place";
    editor.endPointDrag(dragged);
}

TEST_F(SketchCanvasDrawListTest, AreasFillThenStrokeAndAHoleFillsEvenOdd) {
    editor.setViewSize({800, 600});
    addRectangle(*model, 0, 0, 100, 100);
    // Lies wholly inside the first rectangle, so it cuts a hole there and is also an area itself.
    // With the separate third rectangle that makes three areas.
    addRectangle(*model, 30, 30, 60, 60);
    addRectangle(*model, 200, 0, 240, 40);
    model->updateAreaDetection(true);
    ASSERT_EQ(model->areas().size(), 3u);
    std::shared_ptr<Area2DAdapter> holed, plain;
    for (const auto& area : model->areas()) {
        if (area->hasHoles()) holed = area;
        // Only the third rectangle starts beyond x = 150; the other two begin at 0 and 30.
        if (area->bounds().minX() > 150) plain = area;
    }
    ASSERT_TRUE(holed && plain);
    editor.toggleSelection(plain);

    const SketchCanvasDrawList list = build();
    const auto commands = list.inLayer(DrawLayer::areas);
    ASSERT_EQ(commands.size(), 6u) << "a fill and an outline per area";
    std::size_t holedChecked = 0, plainChecked = 0;
    // Commands come in pairs, fill before outline, in the order of model->areas(). Commands 0 and
    // 1 belong to area 0, 2 and 3 to area 1, hence the index i / 2.
    for (std::size_t i = 0; i < commands.size(); i += 2) {
        const DrawCommand& fill = *commands[i];
        const DrawCommand& outline = *commands[i + 1];
        ASSERT_TRUE(fill.isFill() && outline.isStroke());
        EXPECT_EQ(outline.stroke.width, 1);
        EXPECT_EQ(outline.opacity, 1);
        const auto& area = model->areas()[i / 2];
        if (area == holed) {
            ++holedChecked;
            // Under even-odd the inner rectangle lies inside two outlines and stays unpainted by
            // the outer area, so the inner area's own fill is not laid over a second one.
            EXPECT_EQ(fill.fillRule, SketchCanvasFillRule::evenOdd);
            EXPECT_EQ(fill.color, DrawColor::gray);
            EXPECT_EQ(fill.opacity, 0.2);
        } else if (area == plain) {
            ++plainChecked;
            EXPECT_EQ(fill.fillRule, SketchCanvasFillRule::nonZero);
            // Selection changes the fill from gray at 0.2 to blue at 0.3 and colours the outline
            // too, while the outline's width and opacity stay at 1.
            EXPECT_EQ(fill.color, DrawColor::blue);
            EXPECT_EQ(fill.opacity, 0.3);
            EXPECT_EQ(outline.color, DrawColor::blue);
        } else {
            EXPECT_EQ(fill.fillRule, SketchCanvasFillRule::nonZero) << "the hole is an area of its own";
        }
    }
    // The checks above sit in branches, so these counts make sure that each branch really ran, and
    // only once.
    EXPECT_EQ(holedChecked, 1u);
    EXPECT_EQ(plainChecked, 1u);
}

// Grid line positions along x, in plane units, of a view `width` points wide.
std::vector<double> verticalGridLines(const Transform& transform, const Size2& size) {
    SketchCanvasDrawList list;
    SketchCanvasDrawListBuilder::appendGrid(list, transform, size);
    std::vector<double> xs;
    // An empty list yields no positions, which callers catch by asserting on the size before they
    // index.
    if (list.isEmpty()) return xs;
    EXPECT_EQ(list.size(), 1u) << "one path for the whole grid";
    const DrawCommand& grid = list.commands().front();
    EXPECT_EQ(grid.color, DrawColor::gray);
    EXPECT_EQ(grid.opacity, 0.3);
    EXPECT_EQ(grid.stroke.width, 0.5);
    const auto& elements = grid.path.elements();
    // The path is read as MoveTo and LineTo pairs, two elements per grid line; std::get throws if
    // the order is different. Writing i + 1 < size() also avoids the wrap-around that size() - 1
    // would have on an empty path.
    for (std::size_t i = 0; i + 1 < elements.size(); i += 2) {
        const Point2 from = std::get<Path2D::MoveTo>(elements[i]).point;
        const Point2 to = std::get<Path2D::LineTo>(elements[i + 1]).point;
        // Equal x at both ends marks a vertical line, and horizontal ones are skipped. The screen
        // position is mapped back, so results are in sketch units whatever the zoom.
        if (std::abs(from.x() - to.x()) < 1e-6) xs.push_back(transform.applyScreenToSketch(from).x());
    }
    return xs;
}

TEST(SketchCanvasGridTest, LinesEveryTenUnitsAcrossTheViewAndNoneOnTheRightEdge) {
    Transform transform;
    transform.translate({23, 0});  // sketch x from −23 to 47 across 70 points
    const auto xs = verticalGridLines(transform, {70, 50});
    // The first multiple of ten inside −23 … 47 is −20 and the last is 40, which makes seven
    // lines.
    const std::vector<double> expected{-20, -10, 0, 10, 20, 30, 40};
    ASSERT_EQ(xs.size(), expected.size());
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(xs[i], expected[i], 1e-4);

    Transform edge;
    edge.translate({20, 0});  // −20 … 50: a line at 50 would lie on the right edge
    const auto edgeXs = verticalGridLines(edge, {70, 50});
    ASSERT_FALSE(edgeXs.empty());
    // The edges are treated differently: a line exactly on the left edge, here −20 at screen x 0,
    // is kept, while one on the right edge is left out.
    EXPECT_NEAR(edgeXs.front(), -20, 1e-4);
    EXPECT_NEAR(edgeXs.back(), 40, 1e-4);
}

TEST(SketchCanvasGridTest, FarZoomsDrawNoTwoLinesCloserThanFourPoints) {
    // The last two values straddle the limit: ten units are 3.9 points at 0.39, which is too close
    // and needs a wider step, and 4.1 points at 0.41, which is enough.
    for (double scale : {1e-6 * 1.0001, 1e-3, 0.3, 0.39, 0.41}) {
        Transform transform;
        transform.scale(scale, {0, 0});
        transform.translate({700, 450});
        const auto xs = verticalGridLines(transform, {1400, 900});
        ASSERT_GE(xs.size(), 2u) << scale;
        // Lines at least 4 points apart across 1400 points leave room for 350 gaps, so 351 lines
        // at most.
        EXPECT_LE(xs.size(), 1400u / 4 + 1) << scale;
        for (std::size_t i = 1; i < xs.size(); ++i) {
            // Positions are in sketch units, so the gap is multiplied by the scale to get screen
            // points. The 1e-6 allows for rounding when mapping there and back.
            EXPECT_GE((xs[i] - xs[i - 1]) * scale, 4 - 1e-6) << scale;
        }
    }
    Transform ordinary;
    ordinary.scale(0.4, {0, 0});
    const auto xs = verticalGridLines(ordinary, {100, 10});
    ASSERT_GE(xs.size(), 2u);
    // Ten units at scale 0.4 are 4 points, so the minimum distance is inclusive and the step must
    // not widen yet.
    EXPECT_NEAR(xs[1] - xs[0], 10, 1e-3) << "ten units at exactly four points stay ten";
}

TEST_F(SketchCanvasDrawListTest, TheRubberBandIsTheCanvasRectangleOfItsCornersWhileSelecting) {
    preview.selectionStart = Point2(100, 80);
    // The end lies above and to the left of the start, as in a backwards drag, so the corners have
    // to be sorted before they make a rectangle.
    preview.selectionEnd = Point2(20, 10);
    EXPECT_TRUE(build().inLayer(DrawLayer::selectionRectangle).empty()) << "not selecting";
    preview.isRectangularSelecting = true;
    // The second pass runs with the corners swapped and must give the same path, starting from the
    // smallest x and y.
    for (int swap = 0; swap < 2; ++swap) {
        const SketchCanvasDrawList list = build();
        const auto band = list.inLayer(DrawLayer::selectionRectangle);
        ASSERT_EQ(band.size(), 1u);
        // The corners come back unchanged, because the band is kept in canvas coordinates and does
        // not pass through the sketch transform.
        EXPECT_EQ(canvasPathPoints(band[0]->path), (std::vector<Point2>{{20, 10}, {100, 10}, {100, 80}, {20, 80}}));
        EXPECT_EQ(band[0]->path.count<Path2D::Close>(), 1u);
        EXPECT_EQ(band[0]->color, DrawColor::blue);
        EXPECT_EQ(band[0]->stroke, (SketchCanvasStroke{1, {5, 5}}));
        std::swap(preview.selectionStart, preview.selectionEnd);
    }
}

TEST(SketchCanvasMarkerTest, MidpointIsATriangleAndIntersectionADotWithACross) {
    Transform transform;
    transform.translate({100, 100});
    SketchCanvasDrawList list;
    SketchCanvasDrawListBuilder::appendInferredMarker(list, {{10, 20}, InferredPointSymbol::midpoint}, transform);
    ASSERT_EQ(list.size(), 1u);
    // The point (10, 20) lands at (110, 120). The triangle reaches 6 points from there in each
    // direction: one corner at y 126, and two at y 114 with x 104 and 116.
    EXPECT_EQ(canvasPathPoints(list.commands()[0].path), (std::vector<Point2>{{110, 126}, {104, 114}, {116, 114}}));
    EXPECT_EQ(list.commands()[0].path.count<Path2D::Close>(), 1u);

    SketchCanvasDrawListBuilder::appendInferredMarker(list, {{0, 0}, InferredPointSymbol::intersection}, transform);
    // The list still holds the triangle, so the intersection adds two commands, dot first and
    // cross second.
    ASSERT_EQ(list.size(), 3u);
    const DrawCommand& dot = list.commands()[1];
    const DrawCommand& cross = list.commands()[2];
    EXPECT_TRUE(dot.isFill());
    EXPECT_EQ(std::get<Path2D::Ellipse>(dot.path.elements()[0]).rect, (Rect2{97, 97, 6, 6}));
    // The cross reaches 7 points from the centre and the dot only 3, so its arms stay visible
    // around the dot.
    EXPECT_EQ(canvasPathPoints(cross.path), (std::vector<Point2>{{93, 100}, {107, 100}, {100, 93}, {100, 107}}));
    for (const auto& command : list.commands()) {
        EXPECT_EQ(command.color, DrawColor::cyan);
        EXPECT_EQ(command.opacity, 0.9);
        if (command.isStroke()) {
            EXPECT_EQ(command.stroke.width, 2);
        }
    }
}

// Each case is a mode plus some preview fields and the number of commands they should give. The
// same field can show in one mode and be ignored in another, as the arc centre does.
TEST_F(SketchCanvasDrawListTest, ToolPreviewsShowTheirDotsAndGuidesOnlyInTheirMode) {
    struct Case {
        const char* what;
        SketchMode mode;
        std::function<void(SketchCanvasToolPreview&)> set;
        std::size_t fills;
        std::size_t strokes;
        // Guides are counted among the strokes as well: the arc with centre and start has one
        // stroke, and that stroke is its guide.
        std::size_t guides;
    };
    const auto at = [](double x, double y) { return Point2D::create(x, y); };
    // Two cases mark exceptions. Rectangle preview lines show even in select mode, and a centre
    // rectangle's dot stays hidden until rectStage is 1 although the centre is already set.
    const std::vector<Case> cases{
        {"arc centre alone", SketchMode::drawArc, [&](auto& p) { p.arcCenter = at(0, 0); }, 1, 0, 0},
        {"arc centre and start", SketchMode::drawArc,
         [&](auto& p) {
             p.arcCenter = at(0, 0);
             p.arcStartPoint = at(10, 0);
         },
         2, 1, 1},
        {"arc centre in select mode", SketchMode::select, [&](auto& p) { p.arcCenter = at(0, 0); }, 0, 0, 0},
        {"one focus", SketchMode::drawEllipse, [&](auto& p) { p.eFocus1 = at(0, 0); }, 0, 1, 0},
        {"two foci", SketchMode::drawEllipse,
         [&](auto& p) {
             p.eFocus1 = at(0, 0);
             p.eFocus2 = at(10, 0);
         },
         0, 3, 1},
        {"rectangle preview in select mode", SketchMode::select,
         [&](auto& p) { p.rectPreviewLines = {Line2D::create(at(0, 0), at(10, 0))}; }, 0, 1, 0},
        {"centre rectangle before its first click", SketchMode::drawRect,
         [&](auto& p) {
             p.rectSubMode = 1;
             p.rectCenterPoint = at(0, 0);
         },
         0, 0, 0},
        {"centre rectangle after it", SketchMode::drawRect,
         [&](auto& p) {
             p.rectSubMode = 1;
             p.rectCenterPoint = at(0, 0);
             p.rectStage = 1;
         },
         1, 0, 0},
    };
    for (const auto& c : cases) {
        // Starts each case from a default preview, so that fields set by the previous one cannot
        // add commands.
        preview = {};
        c.set(preview);
        editor.setToolMode(c.mode);
        const SketchCanvasDrawList list = build();
        const auto commands = list.inLayer(DrawLayer::toolPreviews);
        std::size_t fills = 0, strokes = 0, guides = 0;
        for (const DrawCommand* command : commands) {
            EXPECT_EQ(command->color, DrawColor::green) << c.what;
            (command->isFill() ? fills : strokes) += 1;
            // A guide is recognised by its {5, 4} dash alone, so a change of that pattern in the
            // builder has to be made here too.
            if (command->stroke.dash == std::vector<double>{5, 4}) {
                ++guides;
                EXPECT_EQ(command->opacity, 0.5) << c.what;
            }
        }
        EXPECT_EQ(fills, c.fills) << c.what;
        EXPECT_EQ(strokes, c.strokes) << c.what;
        EXPECT_EQ(guides, c.guides) << c.what;
    }
}

}  // namespace
