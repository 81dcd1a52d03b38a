#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "Commands/CADSymbolTable.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Sphere3D.hpp"

using namespace brenmoor;

namespace {

// What a binding is: its case and the object it holds.
std::pair<CADSymbolValue::Case, const void*> symbolTableIdentity(const CADSymbolValue& value) {
    return {
        value.kind(), std::visit([](const auto& payload) -> const void* { return payload.get(); }, value.payload())};
}

// The table against a plain map of every name after each step: lookups of
// every name, and the names and values a walk over the table visits.
void expectSameBindings(const CADSymbolTable& table, const std::map<std::string, CADSymbolValue>& reference,
                        const std::vector<std::string>& names) {
    for (const auto& name : names) {
        const auto found = table.find(name);
        const auto expected = reference.find(name);
        ASSERT_EQ(found.has_value(), expected != reference.end()) << name;
        if (found) {
            EXPECT_EQ(symbolTableIdentity(*found), symbolTableIdentity(expected->second)) << name;
        }
    }
    std::map<std::string, std::pair<CADSymbolValue::Case, const void*>> visited;
    table.forEach([&](const std::string& name, const CADSymbolValue& value) {
        EXPECT_TRUE(visited.emplace(name, symbolTableIdentity(value)).second) << "visited twice: " << name;
    });
    std::map<std::string, std::pair<CADSymbolValue::Case, const void*>> expected;
    for (const auto& [name, value] : reference) expected.emplace(name, symbolTableIdentity(value));
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(table.size(), reference.size());
}

TEST(CADSymbolTableTest, ATwinBoundBesideItsElementAnswersAsItsOwnName) {
    auto design = Design::create();
    auto point = Point2D::create(1, 2);
    auto twin = Point3D::create(design, 1, 2, 0);
    auto other = Point3D::create(design, 5, 5, 5);

    CADSymbolTable table;
    table.set("p1", CADSymbolValue(point));
    table.set("p1_3d", CADSymbolValue(twin));
    ASSERT_TRUE(table.find("p1_3d"));
    EXPECT_EQ(table.find("p1_3d")->value<Point3D>(), twin);
    EXPECT_EQ(table.find("p1")->value<Point2D>(), point);
    EXPECT_EQ(table.size(), 2u);

    // Rebinding the element leaves the twin's name as it was; so does
    // removing it.
    table.set("p1", CADSymbolValue(other));
    EXPECT_EQ(table.find("p1_3d")->value<Point3D>(), twin);
    EXPECT_TRUE(table.erase("p1"));
    EXPECT_FALSE(table.find("p1"));
    EXPECT_EQ(table.find("p1_3d")->value<Point3D>(), twin);
    EXPECT_TRUE(table.erase("p1_3d"));
    EXPECT_FALSE(table.find("p1_3d"));
    EXPECT_FALSE(table.erase("p1_3d"));
    EXPECT_EQ(table.size(), 0u);
}

// Random edits over names that can ride in each other's entries ("a_3d" in
// "a", "a_3d_3d" in "a_3d"), with values that can ride (a point, a sphere)
// and values that must keep a case of their own (a vector under the vector
// case, a point held as a bare 3D element, a sketch point, a binding).
TEST(CADSymbolTableTest, RandomEditsAnswerAsOneEntryPerName) {
    auto design = Design::create();
    auto point3D = Point3D::create(design, 0, 0, 0);
    const std::vector<CADSymbolValue> values = {
        CADSymbolValue(Point2D::create(0, 0)),
        CADSymbolValue(point3D),
        CADSymbolValue(Point3D::create(design, 1, 0, 0)),
        CADSymbolValue(std::static_pointer_cast<Element3D>(Sphere3D::create(design, point3D, 2))),
        CADSymbolValue(CADSymbolValue::Payload(Vector3D::create(design, 0, 0, 1))),
        CADSymbolValue(CADSymbolValue::Payload(std::static_pointer_cast<Element3D>(point3D))),
        CADSymbolValue(design->referenceSystem().xy()),
        CADSymbolValue(ScalarVariableBinding{"w", design->variables().makeVarRef(1.0)}),
    };
    const std::vector<std::string> names = {"a", "a_3d", "a_3d_3d", "b", "b_3d", "_3d", "a3d"};

    std::mt19937 random(77);
    CADSymbolTable table;
    std::map<std::string, CADSymbolValue> reference;
    for (int step = 0; step < 3000; ++step) {
        const auto& name = names[random() % names.size()];
        if (random() % 3 == 0) {
            EXPECT_EQ(table.erase(name), reference.erase(name) == 1) << name;
        } else {
            const auto& value = values[random() % values.size()];
            table.set(name, value);
            reference.insert_or_assign(name, value);
        }
        expectSameBindings(table, reference, names);
        if (HasFailure()) FAIL() << "after step " << step;
    }
}

}  // namespace
