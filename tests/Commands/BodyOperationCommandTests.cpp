/*
 * Runs boolean, offset and transform commands on small boxes and checks the bodies they produce. A
 * result keeps the names of its sources and a signed distance field composed from theirs, so the
 * fixture gives each box a field before any command uses it. The tests then sample that field at
 * points whose side of the surface is known, or inspect its outermost node. Failing commands must
 * leave the design's body count and the context name of the result untouched.
 */
#include <gtest/gtest.h>

#include "Commands/CADCommandError.hpp"
#include "Commands/CADCommandExecutor.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Design.hpp"
#include "Design/Elements/Point3D.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFEvaluable.hpp"
#include "Design/Fields/SDFOffset.hpp"
#include "Design/Fields/SDFTransformed.hpp"
#include "LogCapture.hpp"

using namespace brenmoor;

namespace {

using C = CADCommand;

class BodyOperationCommandTest : public ::testing::Test {
protected:
    std::shared_ptr<Design> design = Design::create();
    CADCommandExecutor executor{design};
    LogCapture log;

    // A box on the XY plane from (x, y, 0) to (x + 2, y + 2, 2), bound under its name.
    std::shared_ptr<ExtrudedBody> box(const std::string& name, double x, double y) {
        auto body = ExtrudedBody::create(
            Uuid(), name,
            SketchProfile{
                0, {{x, y}, {x + 2, y}, {x + 2, y + 2}, {x, y + 2}}, std::nullopt, std::nullopt, std::nullopt},
            design->variables().makeVarRef(2), ExtrusionDirection::positive);
        // The derived bodies are built from this field; without it the box would be refused as
        // having no SDF.
        body->setSdf(body->makeSDF(*design));
        design->bodies().addBody(body);
        executor.context().setVariable(name, body);
        return body;
    }

    // Only the project's own error type is caught, so anything else thrown fails the test. An
    // empty result means that the command went through.
    std::string failure(const CADCommand& command) {
        try {
            executor.execute(command);
        } catch (const BrenmoorError& error) {
            return error.description();
        }
        return "";
    }

    std::size_t bodyCount() const { return design->bodies().allBodies().size(); }

    static C::Boolean boolean(const std::string& name, CSGOperation op, std::vector<std::string> bodies,
                              BlendMode blend = BlendMode::sharp, double radius = 0) {
        C::Boolean b;
        b.name = name;
        b.operation = op;
        b.bodyNames = std::move(bodies);
        b.blendMode = blend;
        b.blendRadius = radius;
        return b;
    }

    static C::TransformBody transform(const std::string& name, const std::string& source, BodyTransformSpec spec,
                                      std::optional<std::string> quality = std::nullopt) {
        return C::TransformBody{name, source, std::move(spec), std::move(quality), true};
    }

    // Negative inside the body and positive outside. The body must have a field, since the pointer
    // is used unchecked.
    static float at(const Body& body, float x, float y, float z) { return body.sdf()->evaluate({x, y, z}); }
};

}  // namespace

TEST_F(BodyOperationCommandTest, BooleanRulesAndOperandsAreCheckedBeforeAnyBodyExists) {
    box("b1", 0, 0);
    box("b2", 1, 1);
    box("b3", 5, 5);
    // A point under p1 shows that a bound name of the wrong type is refused just like the unbound
    // zz.
    executor.context().setVariable("p1", Point3D::create(design, 0, 0, 0));
    const std::size_t before = bodyCount();
    struct Case {
        C::Boolean command;
        const char* message;
    };
    // The first four cases each break one rule. The last two swap p1 and zz: the message names
    // whichever comes first, so operands are checked in the given order.
    const Case cases[] = {
        {boolean("u", CSGOperation::union_, {"b1"}), "Boolean operation requires at least 2 bodies"},
        {boolean("u", CSGOperation::union_, {"b1", "b2", "b3"}, BlendMode::smooth, 1),
         "Smooth boolean operations require exactly two body references"},
        {boolean("i", CSGOperation::intersection, {"b1", "b2"}, BlendMode::chamfer, 0),
         "Chamfer boolean operations require radius > 0"},
        {boolean("d", CSGOperation::difference, {"b1", "b2"}, BlendMode::sharp, 0.5),
         "Boolean radius is only valid when blend is smooth or chamfer"},
        {boolean("u", CSGOperation::union_, {"b1", "p1", "zz"}), "Body 'p1' not found or has no SDF"},
        {boolean("u", CSGOperation::union_, {"b1", "zz", "p1"}), "Body 'zz' not found or has no SDF"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.command), std::string("Invalid reference: ") + c.message);
        EXPECT_EQ(bodyCount(), before);
        EXPECT_FALSE(executor.context().variable<Body>(c.command.name));
    }
}

TEST_F(BodyOperationCommandTest, BooleanDifferenceComposesLogsAndLeavesItsOperandsExported) {
    box("b1", 0, 0);
    box("b2", 1, 1);
    auto command = boolean("d", CSGOperation::difference, {"b1", "b2"});
    command.quality = "ultra";
    command.exportBody = false;
    executor.execute(command);

    const auto d = executor.context().variable<BooleanBody>("d");
    ASSERT_TRUE(d);
    ASSERT_EQ(design->bodies().booleanBodies().size(), 1u);
    EXPECT_EQ(design->bodies().booleanBodies()[0], d);
    EXPECT_EQ(d->inputBodyNames, (std::vector<std::string>{"b1", "b2"}));
    EXPECT_EQ(d->meshQuality(), MeshQuality::ultra);
    EXPECT_FALSE(d->shouldExport());
    // b1 covers 0 to 2 in x and y, b2 covers 1 to 3. The point at 0.5 lies in b1 alone and stays
    // solid; 1.5 lies in both and is cut away.
    EXPECT_LT(at(*d, 0.5f, 0.5f, 1), 0);  // in b1 only
    EXPECT_GT(at(*d, 1.5f, 1.5f, 1), 0);  // removed with b2
    EXPECT_TRUE(log.contains("Boolean difference body 'd' created from b1, b2 (blend=sharp, radius=0.0)"));

    // A union of two exported bodies leaves three exported; "fine" is no quality.
    auto u = boolean("u", CSGOperation::union_, {"b1", "b2"}, BlendMode::smooth, 0.25);
    u.quality = "fine";
    executor.execute(u);
    // b1, b2 and u count; d does not, as it was made with exportBody off. Serving as an operand
    // leaves the flags of b1 and b2 alone.
    std::size_t exported = 0;
    for (const auto& body : design->bodies().allBodies()) exported += body->shouldExport() ? 1 : 0;
    EXPECT_EQ(exported, 3u);
    EXPECT_FALSE(executor.context().variable<BooleanBody>("u")->meshQuality());
    EXPECT_TRUE(log.contains("Boolean union body 'u' created from b1, b2 (blend=smooth, radius=0.25)"));
}

TEST_F(BodyOperationCommandTest, OffsetWrapsTheSourceFieldAndKeepsItsDistance) {
    const auto b = box("b", 0, 0);
    executor.execute(C::Offset{"o", "b", 2});
    const auto o = executor.context().variable<BooleanBody>("o");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->inputBodyNames, std::vector<std::string>{"b"});
    // An offset is stored as a BooleanBody with a single input. Union is the operation it carries,
    // though its field comes from the offset node.
    EXPECT_EQ(o->operation, CSGOperation::union_);
    const auto* node = dynamic_cast<const SDFOffset*>(o->sdf().get());
    ASSERT_TRUE(node);
    // The same pointer, not an equal field: the offset shares its source's node and adds a
    // distance on top.
    EXPECT_EQ(node->inner, b->sdf());
    EXPECT_FLOAT_EQ(node->offset, 2);
    EXPECT_TRUE(log.contains("Offset body 'o' created from 'b' (distance=2.0)"));

    // Zero evaluates like the source; an offset of an offset nests the nodes.
    executor.execute(C::Offset{"z", "b", 0});
    // The sample lies 1 beyond the face at x = 2, where a stray offset would show.
    EXPECT_FLOAT_EQ(at(*executor.context().variable<Body>("z"), 3, 1, 1), at(*b, 3, 1, 1));
    executor.execute(C::Offset{"oo", "o", -0.5});
    const auto* outer = dynamic_cast<const SDFOffset*>(executor.context().variable<Body>("oo")->sdf().get());
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->inner, o->sdf());

    EXPECT_EQ(failure(C::Offset{"x", "nothing", 1}), "Invalid reference: Body 'nothing' not found or has no SDF");
    EXPECT_EQ(design->bodies().booleanBodies().size(), 3u);
}

TEST_F(BodyOperationCommandTest, TransformsPlaceTheSourceFieldUnderTheMatrix) {
    const auto b = box("b", 0, 0);
    executor.execute(transform("t", "b", BodyTransformSpec::translate({10, 0, 0}), "high"));
    const auto t = executor.context().variable<TransformedBody>("t");
    ASSERT_TRUE(t);
    EXPECT_EQ(design->bodies().bodiesOfKind<TransformedBody>().back(), t);
    EXPECT_EQ(t->sourceBodyName, "b");
    EXPECT_EQ(t->meshQuality(), MeshQuality::high);
    EXPECT_NEAR(t->transform(0, 3), 10, 1e-12);
    // Sampling a moved body takes the point back through the matrix: x = 11 less 10 is 1, the
    // middle of the source box. The tolerance covers float arithmetic in the field.
    EXPECT_NEAR(at(*t, 11, 1, 1), at(*b, 1, 1, 1), 1e-5);
    EXPECT_TRUE(log.contains("Transform body 't' = move('b')"));

    // A copy goes through the same command with the identity matrix. The unknown quality is
    // dropped without an error.
    executor.execute(transform("c", "b", BodyTransformSpec::copy(), "fine"));
    const auto c = executor.context().variable<TransformedBody>("c");
    EXPECT_TRUE(c->transform.isIdentity());
    EXPECT_FALSE(c->meshQuality());
    EXPECT_TRUE(log.contains("Transform body 'c' = copy('b')"));

    executor.execute(transform("m", "b", BodyTransformSpec::mirror("yz")));
    // Mirroring in yz flips the sign of x, so -1 lands on 1 in the source.
    EXPECT_NEAR(at(*executor.context().variable<Body>("m"), -1, 1, 1), at(*b, 1, 1, 1), 1e-5);
}

TEST_F(BodyOperationCommandTest, TransformFailuresLeaveTheDesignUnchanged) {
    box("b", 0, 0);
    // Bound but without a field, so the lookup finds it and the next check refuses it. It stays
    // out of the design's list and thus out of the count.
    auto empty = BooleanBody::create(Uuid(), "e", CSGOperation::union_, {});
    executor.context().setVariable("e", empty);
    const std::size_t before = bodyCount();
    struct Case {
        C::TransformBody command;
        const char* message;
    };
    // A factor of 0 flattens the body and leaves a matrix with no inverse, and one zero among the
    // three factors is enough. The first two errors name the operation asked for, move or rotate.
    const Case cases[] = {
        {transform("t", "x", BodyTransformSpec::translate({1, 0, 0})),
         "Invalid reference: Body 'x' not found for move"},
        {transform("t", "e", BodyTransformSpec::rotate({0, 0, 1}, 90, {0, 0, 0})),
         "Invalid reference: Body 'e' has no SDF to rotate"},
        {transform("t", "b", BodyTransformSpec::mirror("nowhere")),
         "Invalid reference: Unknown plane: nowhere (planes are xy, yz and zx; there are no sketch planes)"},
        {transform("t", "b", BodyTransformSpec::scale({1, 0, 2})),
         "Execution failed: Cannot scale body 'b' by a factor of 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(c.command), c.message);
        EXPECT_EQ(bodyCount(), before);
        EXPECT_FALSE(executor.context().variable<Body>("t"));
    }
}

TEST_F(BodyOperationCommandTest, ReusedNamesRebindAndKeepTheEarlierBody) {
    box("b", 0, 0);
    executor.execute(transform("t", "b", BodyTransformSpec::copy()));
    const auto first = executor.context().variable<TransformedBody>("t");
    executor.execute(transform("t", "b", BodyTransformSpec::scale({2, 2, 2})));
    EXPECT_NE(executor.context().variable<TransformedBody>("t"), first);
    // Two bodies named t now exist in the design, in order of creation, while the context name
    // leads to the newer one.
    ASSERT_EQ(design->bodies().bodiesOfKind<TransformedBody>().size(), 2u);
    EXPECT_EQ(design->bodies().bodiesOfKind<TransformedBody>()[0], first);
}
