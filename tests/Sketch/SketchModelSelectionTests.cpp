/*
 * Exercises how a sketch model keeps its selected set and the record of picking order consistent.
 * Toggling an element changes both, assigning a whole set cuts the order down to the members that
 * remain, and assigning an order filters it by the current set, so the set has to be assigned
 * first. Four points, a to d, serve as the selectable elements.
 */
#include <gtest/gtest.h>

#include "ChangeCount.hpp"

#include "Design/Design.hpp"
#include "RecordingSketchModel.hpp"
#include "Sketch/Elements/Point2D.hpp"

using namespace brenmoor;

namespace {

using Order = std::vector<std::shared_ptr<Element2D>>;

class SketchModelSelectionTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SketchModel> model = makeSketchModel(design);
    std::shared_ptr<Element2D> a = Point2D::create(0, 0), b = Point2D::create(1, 0), c = Point2D::create(2, 0),
                               d = Point2D::create(3, 0);

    static ElementSelectionSet setOf(std::initializer_list<std::shared_ptr<Element2D>> members) {
        ElementSelectionSet set;
        for (const auto& m : members) set.insert(m);
        return set;
    }
};

TEST_F(SketchModelSelectionTest, TogglesKeepThePickingOrder) {
    // b comes twice, so its second toggle takes it out and a, b, c shrinks to a, c. Toggled once
    // more, it joins at the end and does not regain its old place.
    for (const auto& e : {a, b, c, b}) model->toggleSelection(e);
    EXPECT_EQ(model->selectionOrder(), (Order{a, c}));
    EXPECT_EQ(model->selectedElements(), setOf({a, c}));
    model->toggleSelection(b);
    EXPECT_EQ(model->selectionOrder(), (Order{a, c, b}));
}

TEST_F(SketchModelSelectionTest, AssigningASetKeepsOnlyTheOrderOfItsMembers) {
    model->toggleSelection(a);
    model->toggleSelection(b);
    ChangeCount changes(model->didChange);
    model->setSelectedElements(setOf({a, d}));
    EXPECT_EQ(changes.emitted(), 1);
    EXPECT_EQ(model->selectionOrder(), (Order{a}));
    EXPECT_TRUE(model->selectedElements().contains(*d));

    // A member put in directly leaves through a toggle, and the order stays without it.
    model->toggleSelection(d);
    EXPECT_EQ(model->selectedElements(), setOf({a}));
    EXPECT_EQ(model->selectionOrder(), (Order{a}));

    model->setSelectedElements({});
    EXPECT_TRUE(model->selectionOrder().empty());
}

TEST_F(SketchModelSelectionTest, AnOrderNamesOnlySelectedElements) {
    model->setSelectedElements(setOf({a, b}));
    // c is not selected and the null is no element, so both drop out while b and a keep the
    // sequence given.
    model->setSelectionOrder({b, c, nullptr, a});
    EXPECT_EQ(model->selectionOrder(), (Order{b, a}));
    model->toggleSelection(nullptr);
    model->clearSelection();
    EXPECT_TRUE(model->selectedElements().empty());
    EXPECT_TRUE(model->selectionOrder().empty());
}

}  // namespace
