/*
 * Covers how names reach objects through the registry: minted from a prefix and the shared
 * counter, set explicitly, or found on the element or through its 3D twin. Minting records a name
 * only in the registry, while setting one also writes it to the element. The last test goes
 * through the command logger, which passes naming calls on to the registry it owns.
 */
#include <gtest/gtest.h>

#include "Commands/CADCommandLogger.hpp"
#include "Commands/CADSymbolRegistry.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Plane3D.hpp"
#include "Sketch/Elements/Line2D.hpp"
#include "Sketch/Elements/Point2D.hpp"

using namespace brenmoor;

namespace {

TEST(CADSymbolRegistryTest, OneCounterServesAllPrefixes) {
    CADSymbolRegistry registry;
    auto point = Point2D::create(0, 0);
    auto line = Line2D::create(point, Point2D::create(1, 1));
    EXPECT_EQ(registry.variableName(point, "p"), "p1");
    EXPECT_EQ(registry.variableName(line, "l"), "l2");
    EXPECT_EQ(registry.variableName(ModelObjectRef::freshKey(), "bool"), "bool3");
    // Asking again, even with another prefix, gives the same name and does not count.
    EXPECT_EQ(registry.variableName(point, "x"), "p1");
    EXPECT_EQ(registry.nextVariableId, 4);
}

TEST(CADSymbolRegistryTest, MintingDoesNotStampTheElement) {
    auto design = Design::create();
    auto point = Point2D::create(0, 0);
    point->convert2Dto3D(
        design, design->referenceSystem().xy(), design->referenceSystem().xy()->localFrame().sketch2world);
    CADSymbolRegistry registry;
    registry.variableName(point, "p");
    // Until a name is set explicitly, the element stays unstamped and its twin cannot be found by
    // name, even though the registry already knows the point as p1.
    EXPECT_FALSE(point->scriptSymbolName);
    EXPECT_FALSE(registry.variableNameBy3DRef(point));
    registry.setVariableName(point, "p1");
    EXPECT_EQ(point->scriptSymbolName, "p1");
    EXPECT_EQ(registry.variableNameBy3DRef(point), "p1");
}

TEST(CADSymbolRegistryTest, GivenNamesRaiseTheCounterPastTheirNumber) {
    struct Case {
        const char* name;
        std::int64_t before;
        std::int64_t after;
    };
    // Each row gives a name with the counter before and after. A lower number leaves the counter
    // alone, as p2 does at 11. In s7_h the number before the underscore counts, giving 8. Names
    // such as pp3 and part2 do not count, nor does a number too large for 64 bits.
    const Case cases[] = {
        {"p10", 4, 11},   {"p2", 11, 11}, {"tbody40", 3, 3}, {"width", 3, 3}, {"s7_h", 2, 8},
        {"lbody7", 1, 8}, {"pp3", 1, 1},  {"part2", 1, 1},   {"p7", 1, 8},    {"p12345678901234567890", 5, 5},
        {"body", 2, 2},
    };
    for (const auto& c : cases) {
        CADSymbolRegistry registry;
        registry.nextVariableId = c.before;
        registry.setVariableName(ModelObjectRef::freshKey(), c.name);
        EXPECT_EQ(registry.nextVariableId, c.after) << c.name;
    }
}

TEST(CADSymbolRegistryTest, ExistingNameComesFromElementRegistryOrTwin) {
    auto design = Design::create();
    auto frame = design->referenceSystem().xy()->localFrame();
    CADSymbolRegistry registry;

    // A line carrying its own name is recorded under it.
    auto line = Line2D::create(Point2D::create(0, 0), Point2D::create(1, 0));
    line->scriptSymbolName = "l9";
    EXPECT_EQ(registry.existingVariableName(line), "l9");
    EXPECT_EQ(registry.variableMap.at(line->objectId()), "l9");

    // A new 2D point on a 3D point named through another 2D point.
    auto named = Point2D::create(2, 2);
    named->convert2Dto3D(design, design->referenceSystem().xy(), frame.sketch2world);
    registry.setVariableName(named, "p5");
    auto fresh = Point2D::create(2, 2);
    // Both sketch points now share one twin, so the fresh point inherits p5 and is stamped and
    // recorded under it.
    fresh->point3D = named->point3D;
    EXPECT_EQ(registry.existingVariableName(fresh), "p5");
    EXPECT_EQ(fresh->scriptSymbolName, "p5");
    EXPECT_EQ(registry.variableMap.at(fresh->objectId()), "p5");

    EXPECT_FALSE(registry.existingVariableName(Point2D::create(0, 0)));
    EXPECT_FALSE(registry.existingVariableName(ModelObjectRef::freshKey()));
    // Only setting p5 moved the counter, to 6. Recording l9 from the line did not, or it would
    // stand at 10.
    EXPECT_EQ(registry.nextVariableId, 6);
}

TEST(CADCommandLoggerTest, NamingForwardsToItsRegistry) {
    auto logger = CADCommandLogger::create();
    auto point = Point2D::create(0, 0);
    EXPECT_EQ(logger->variableName(point, "p"), "p1");
    EXPECT_EQ(logger->existingVariableName(point), "p1");
    logger->setVariableName(point, "p4");
    EXPECT_EQ(point->scriptSymbolName, "p4");
    EXPECT_EQ(logger->symbolRegistry().nextVariableId, 5);
    // This point was never converted to 3D, so a lookup through its twin finds nothing although
    // the point is named.
    EXPECT_FALSE(logger->findVariableNameBy3DRef(point));
}

}  // namespace
