/*
 * Checks the editor's selection, kept both as a set of elements and as the order in which they
 * were picked. Toggling changes both, while assigning a set can select elements that have no place
 * in the order. The editor also follows signals of the document, so removed elements, cleared
 * geometry and newly detected areas update the selection without a call to the editor. Several
 * editors may share one model; each keeps its own selection and its own hold on area detection
 * during a drag.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "ChangeCount.hpp"
#include "Design/Design.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Sketch/AreaDetection/Area2DAdapter.hpp"
#include "Sketch/Elements/Arc2D.hpp"
#include "Sketch/Elements/Circle2D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"
#include "Sketch/SketchAreaRefresh.hpp"
#include "Sketch/SketchDimensionSelection.hpp"
#include "Sketch/SketchModel.hpp"
#include "SketchRectangle.hpp"
#include "SketchView/SketchEditorState.hpp"

using namespace brenmoor;

namespace {

using Order = std::vector<std::shared_ptr<Element2D>>;

ElementSelectionSet setOf(std::initializer_list<std::shared_ptr<Element2D>> members) {
    ElementSelectionSet set;
    for (const auto& member : members) set.insert(member);
    return set;
}

class SketchEditorSelectionTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model =
        SketchModel::create(design, nullptr, BodyMeshGenerationCoordinator::create("editor test", 1));
    SketchEditorState editor{model};
    // These points are never stored in the model, which shows that picking alone does not require
    // an element to be part of the document.
    std::shared_ptr<Element2D> a = Point2D::create(0, 0), b = Point2D::create(1, 0), c = Point2D::create(2, 0),
                               d = Point2D::create(3, 0);

    // The qualified call is needed because this member hides the free function of the same name.
    std::vector<std::shared_ptr<Point2D>> addRectangle(double x0, double y0, double x1, double y1,
                                                       std::optional<int> index = std::nullopt) {
        return brenmoor::addRectangle(*model, x0, y0, x1, y1, index);
    }
    // Detects areas first and expects exactly one, then toggles it in the given editor. Returns
    // null when no area was found, so a caller that uses the result should check it.
    std::shared_ptr<Area2DAdapter> selectOnlyArea(SketchEditorState& state) {
        model->updateAreaDetection(false);
        EXPECT_EQ(model->areas().size(), 1u);
        if (model->areas().empty()) return nullptr;
        state.toggleSelection(model->areas()[0]);
        return model->areas()[0];
    }
};

// ---- The wrappers ----

TEST_F(SketchEditorSelectionTest, TogglesKeepThePickingOrder) {
    // The second b takes it out again, leaving a, c. Picking it once more below puts it at the end
    // and not back in its old place.
    for (const auto& e : {a, b, c, b}) editor.toggleSelection(e);
    EXPECT_EQ(editor.selectionOrder(), (Order{a, c}));
    EXPECT_EQ(editor.selectedElements(), setOf({a, c}));
    editor.toggleSelection(b);
    EXPECT_EQ(editor.selectionOrder(), (Order{a, c, b}));
}

TEST_F(SketchEditorSelectionTest, AssigningASetKeepsOnlyTheOrderOfItsMembers) {
    editor.toggleSelection(a);
    editor.toggleSelection(b);
    ChangeCount changes(editor.didChange);
    ChangeCount modelChanges(model->didChange);
    // b leaves the selection and so the order. d enters the selection but was never picked, so the
    // order holds a alone.
    editor.setSelectedElements(setOf({a, d}));
    EXPECT_EQ(changes.emitted(), 1);
    EXPECT_EQ(modelChanges.emitted(), 0) << "a selection is no change of the document";
    EXPECT_EQ(editor.selectionOrder(), (Order{a}));
    EXPECT_TRUE(editor.selectedElements().contains(*d));

    // A member put in directly leaves through a toggle, and the order stays without it.
    editor.toggleSelection(d);
    EXPECT_EQ(editor.selectedElements(), setOf({a}));
    EXPECT_EQ(editor.selectionOrder(), (Order{a}));

    editor.setSelectedElements({});
    EXPECT_TRUE(editor.selectionOrder().empty());
}

TEST_F(SketchEditorSelectionTest, AnOrderNamesOnlySelectedElements) {
    editor.setSelectedElements(setOf({a, b}));
    // c is not selected and the null names nothing, so both are dropped, while b and a keep the
    // order given here.
    editor.setSelectionOrder({b, c, nullptr, a});
    EXPECT_EQ(editor.selectionOrder(), (Order{b, a}));
    // Toggling null has to be tolerated; the clearing that follows must then leave both the set
    // and the order empty.
    editor.toggleSelection(nullptr);
    editor.clearSelection();
    EXPECT_TRUE(editor.selectedElements().empty());
    EXPECT_TRUE(editor.selectionOrder().empty());
}

TEST_F(SketchEditorSelectionTest, TheSelectionSplitsByKindInTheSetsOrder) {
    auto p = Point2D::create(0, 0);
    auto q = Point2D::create(1, 1);
    auto line = Line2D::create(p, q);
    auto circle = Circle2D::create(p, 2);
    auto arc = Arc2D::create(p, q, Point2D::create(-1, 1), false);
    auto area = Area2DAdapter::create({});
    // The kinds are mixed on purpose. q is picked before p although p was created first, so the
    // expected q, p shows that each kind keeps the picking order.
    for (const std::shared_ptr<Element2D>& e :
         std::initializer_list<std::shared_ptr<Element2D>>{q, area, circle, line, p, arc}) {
        editor.toggleSelection(e);
    }
    const auto kinds = editor.dimensionSelection();
    EXPECT_EQ(kinds.points, (std::vector<std::shared_ptr<Point2D>>{q, p}));
    EXPECT_EQ(kinds.lines, std::vector<std::shared_ptr<Line2D>>{line});
    EXPECT_EQ(kinds.circles, std::vector<std::shared_ptr<Circle2D>>{circle});
    EXPECT_EQ(kinds.arcs, std::vector<std::shared_ptr<Arc2D>>{arc});
    // The area is read through its own accessor, apart from the kinds used for dimensions.
    EXPECT_EQ(editor.selectedAreas(), std::vector<std::shared_ptr<Area2DAdapter>>{area});
}

// ---- Following the document ----

TEST_F(SketchEditorSelectionTest, AnElementRemovedFromThePlaneLeavesTheSelection) {
    auto corners = addRectangle(0, 0, 4, 3);
    auto other = Point2D::create(7, 7);
    // Stored under index 1, unlike the rectangle, so the test covers removal from another plane
    // too.
    model->sketchStore().addPointToStorage(other, 1);
    editor.toggleSelection(corners[0]);
    editor.toggleSelection(corners[1]);
    editor.toggleSelection(other);
    ChangeCount changes(editor.didChange);

    model->sketchStore().removePointFromStorage(corners[0]);
    model->sketchStore().removePointFromStorage(other, 1);
    EXPECT_EQ(editor.selectedElements(), setOf({corners[1]}));
    EXPECT_EQ(editor.selectionOrder(), Order{corners[1]});
    // Two selected elements were removed but one change is reported: changes made between two
    // readings are gathered into one. Reading also starts the count again, which is why 0 is
    // expected further down.
    EXPECT_EQ(changes.emitted(), 1);

    // Removing what is not selected, or not on the plane, changes no selection.
    model->sketchStore().removeLineFromStorage(model->lines()[0]);
    model->sketchStore().removePointFromStorage(Point2D::create(1, 1));
    EXPECT_EQ(editor.selectionOrder(), Order{corners[1]});
    EXPECT_EQ(changes.emitted(), 0);
}

TEST_F(SketchEditorSelectionTest, ClearingTheGeometryEmptiesSelectionAndMarkers) {
    // The inference finds no crossings yet: the detection's hook brings a marker.
    const std::vector<InferredPointMarker> markers{{{1, 2}, InferredPointSymbol::intersection}};
    // Sent by hand in place of a detection; the editor takes its markers from the signal's
    // argument.
    model->areasDetected.send(markers);
    EXPECT_EQ(editor.inferredPointMarkers(), markers);
    auto crossing = Line2D::create(Point2D::create(-1, 0), Point2D::create(1, 0));
    model->sketchStore().addLineToStorage(crossing);
    editor.toggleSelection(crossing);

    model->replay().clearGeometryOnly();
    EXPECT_TRUE(editor.selectedElements().empty() && editor.selectionOrder().empty());
    EXPECT_TRUE(editor.inferredPointMarkers().empty());
}

TEST_F(SketchEditorSelectionTest, TwoEditorsOfOneDocumentSelectApart) {
    auto corners = addRectangle(0, 0, 4, 3);
    SketchEditorState overlay{model};
    ChangeCount overlayChanges(overlay.didChange);
    auto area = selectOnlyArea(editor);
    overlay.toggleSelection(corners[2]);
    overlay.toggleSelection(corners[3]);
    EXPECT_EQ(editor.selectionOrder(), Order{area});
    EXPECT_EQ(overlay.selectionOrder(), (Order{corners[2], corners[3]}));
    EXPECT_EQ(overlayChanges.emitted(), 1);

    // Both follow the document, each with its own selection.
    corners[2]->p = {5, 4};
    model->updateAreaDetection(false);
    // Removed only after the detection has run, so the area found from the four corners is still
    // listed when the editors are compared.
    model->sketchStore().removePointFromStorage(corners[3]);
    ASSERT_EQ(model->areas().size(), 1u);
    EXPECT_EQ(editor.selectionOrder(), Order{model->areas()[0]});
    EXPECT_EQ(overlay.selectionOrder(), Order{corners[2]});

    overlay.clearSelection();
    EXPECT_EQ(editor.selectionOrder(), Order{model->areas()[0]});
}

TEST_F(SketchEditorSelectionTest, AnEditorGoneStopsFollowingTheDocument) {
    // Taken from one signal but compared with three below, which works because all three have the
    // same number of connections before the transient editor exists.
    const auto before = model->elementRemoved.connectionCount();
    {
        SketchEditorState transient{model};
        EXPECT_EQ(model->elementRemoved.connectionCount(), before + 1);
        // The drag is left unfinished, so the hold can end only through the editor's destruction.
        transient.setDraggingPoint(true);
        EXPECT_TRUE(model->areaRefresh().isAreaDetectionHeld());
    }
    EXPECT_EQ(model->elementRemoved.connectionCount(), before);
    EXPECT_EQ(model->areasDetected.connectionCount(), before);
    EXPECT_EQ(model->geometryCleared.connectionCount(), before);
    EXPECT_FALSE(model->areaRefresh().isAreaDetectionHeld())
        << "a view closed mid-drag must not hold detection for good";
}

TEST_F(SketchEditorSelectionTest, EachEditorsDragHoldsDetectionUntilItEnds) {
    addRectangle(0, 0, 4, 3);
    SketchEditorState overlay{model};
    editor.setDraggingPoint(true);
    overlay.setDraggingPoint(true);
    // A repeated start must not add a second hold: the single end below has to release everything
    // this editor holds, or detection would stay off after the other editor finishes.
    editor.setDraggingPoint(true);
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->areaRefresh().areaDetectionDeferredDuringDrag());
    EXPECT_TRUE(model->areas().empty());

    editor.setDraggingPoint(false);
    model->updateAreaDetection(false);
    EXPECT_TRUE(model->areas().empty()) << "the other editor still drags";
    overlay.setDraggingPoint(false);
    // Ending the last drag allows detection again, and this call then finds the rectangle that the
    // two earlier calls deferred.
    model->updateAreaDetection(false);
    EXPECT_FALSE(model->areaRefresh().areaDetectionDeferredDuringDrag());
    EXPECT_EQ(model->areas().size(), 1u);
}

// ---- Selected areas across detections ----

TEST_F(SketchEditorSelectionTest, ASelectedAreaKeepsItsIdentityWhileItsCornersMove) {
    auto corners = addRectangle(0, 0, 4, 3);
    auto selected = selectOnlyArea(editor);
    ASSERT_TRUE(selected);
    corners[2]->p = {5, 4};
    model->updateAreaDetection(false);
    ASSERT_EQ(model->areas().size(), 1u);
    auto successor = model->areas()[0];
    // A detection builds new area objects, so the pointer changes while the id carries over. The
    // selection must swap the old object for the new one, or it would keep an area the model no
    // longer lists.
    EXPECT_NE(successor, selected);
    EXPECT_EQ(successor->id, selected->id);
    EXPECT_TRUE(editor.selectedElements().contains(*successor));
    EXPECT_FALSE(editor.selectedElements().contains(*selected));
    EXPECT_EQ(editor.selectionOrder(), Order{successor});
}

TEST_F(SketchEditorSelectionTest, ASplitAreaIsDeselected) {
    addRectangle(0, 0, 4, 3);
    auto kept = Point2D::create(9, 9);
    editor.toggleSelection(kept);
    selectOnlyArea(editor);
    // The line at x = 2 runs from y = -1 to y = 4, past both edges of the 4 by 3 rectangle, and
    // cuts it into two halves of 2 by 3. Neither half takes over the selection, while the picked
    // point stays.
    model->sketchStore().addLineToStorage(Line2D::create(Point2D::create(2, -1), Point2D::create(2, 4)));
    model->updateAreaDetection(false);
    EXPECT_EQ(model->areas().size(), 2u);
    EXPECT_EQ(editor.selectedElements().size(), 1u);
    EXPECT_EQ(editor.selectionOrder(), Order{kept});
}

TEST_F(SketchEditorSelectionTest, AHoleMakesItAnotherArea) {
    addRectangle(0, 0, 4, 3);
    selectOnlyArea(editor);
    // The circle spans 1.5 to 2.5 in x and 1 to 2 in y, wholly inside the rectangle. The outer
    // corners stay where they were, yet the area with the hole does not inherit the selection.
    model->sketchStore().addCircleToStorage(Circle2D::create(Point2D::create(2, 1.5), 0.5));
    model->updateAreaDetection(false);
    EXPECT_EQ(model->areas().size(), 2u);
    EXPECT_TRUE(editor.selectedElements().empty());
    EXPECT_TRUE(editor.selectionOrder().empty());
}

TEST_F(SketchEditorSelectionTest, ASuccessorOfAnAreaSelectedDirectlyJoinsTheOrderAtTheEnd) {
    auto corners = addRectangle(0, 0, 4, 3);
    model->updateAreaDetection(false);
    auto point = Point2D::create(9, 9);
    editor.toggleSelection(point);
    // Works on a copy of the set and assigns it back, so the area becomes selected without being
    // picked and has no place in the order yet.
    ElementSelectionSet selection = editor.selectedElements();
    selection.insert(model->areas()[0]);
    editor.setSelectedElements(selection);
    EXPECT_EQ(editor.selectionOrder(), Order{point});

    // Moving a corner makes the next detection replace the area. Its successor has no earlier
    // place to take over, so it follows the point.
    corners[1]->p = {6, 0};
    model->updateAreaDetection(false);
    EXPECT_EQ(editor.selectionOrder(), (Order{point, model->areas()[0]}));
}

}  // namespace
