/*
 * Pins down what a command says about itself to code that tracks dependencies: the name it
 * produces, the names it consumes, tokens for its remaining content, and a shape tag. Commands are
 * built directly or parsed from script text, and the answers are compared exactly, including their
 * order. The last test checks that the structural key combines opcode, produced name, consumed
 * names and shape tag, and that it works as a key in a hash set.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "CommandTestSupport.hpp"
#include "Commands/CommandStatementParser.hpp"
#include "Commands/StructuralKey.hpp"

using namespace brenmoor;

namespace {
using Names = std::vector<std::string>;
using TokenTest = ParserTest;

// Dereferenced without a check, so the text must parse to a command.
CADCommand parsed(const std::string& text) { return *CommandStatementParser::parseCommand(text); }
}  // namespace

TEST_F(TokenTest, EveryCaseHasItsOwnOpcode) {
    std::unordered_set<std::string> opcodes;
    // The set keeps one copy of equal names, so two cases sharing an opcode would lower the count.
    // Adding a command case with a new opcode means raising the expected number below.
    for (int k = 0; k < CADCommand::caseCount; ++k) opcodes.insert(caseName(static_cast<CADCommand::Case>(k)));
    EXPECT_EQ(opcodes.size(), 47u);

    // These two commands carry no data, so each answer about names, tokens and shape must be
    // empty.
    for (const CADCommand& command :
         {CADCommand(CADCommand::EnsureConvergence{}), CADCommand(CADCommand::ComponentEnd{})}) {
        EXPECT_FALSE(command.producedName());
        EXPECT_TRUE(command.consumedNames().empty());
        EXPECT_TRUE(command.contentTokens().empty());
        EXPECT_EQ(command.shapeTag(), "");
    }
    EXPECT_EQ(CADCommand(CADCommand::EnsureConvergence{}).opcode(), "ensureConvergence");
    EXPECT_EQ(CADCommand(CADCommand::ComponentEnd{}).opcode(), "componentEnd");
}

// Tokens write numbers in a fixed form: 10 becomes 10.0, negative zero keeps its sign, and 1e16
// becomes 1e+16. A numeric angle is marked n, as in n:90.0, while a dimension given as text is
// marked r, as in r:2*w.
TEST_F(TokenTest, TokensPerCommand) {
    // Consumed names keep their order and repeats: distance(p1, p1, 2*w) lists p1 twice. A bare w
    // as an extrude distance is consumed, but the w inside 2*w is not and shows only in the
    // tokens. Updates are the exception to written order: b before a comes out as a, b, and y
    // before x as x, y.
    struct Case {
        CADCommand command;
        std::optional<std::string> produced;
        Names consumed;
        // Region tokens carry counts and directions, not element names: loop=[l1, -l2] gives
        // outer:2, rev:false, rev:true, and the names go to the consumed list without the minus.
        // Names that are not design references stay here instead, such as an instance's component
        // or a mate's anchors.
        Names tokens;
    } cases[] = {
        {CADCommand::Point2D{"p", 10, 2.5}, "p", {}, {"x:10.0", "y:2.5"}},
        {CADCommand::Point3D{"q", 1e-05, -0.0, 1e16}, "q", {}, {"x:1e-05", "y:-0.0", "z:1e+16"}},
        {parsed("t = circletangentline(c1, l1)"), "t", {"c1", "l1"}, {"anchor:nil"}},
        {parsed("t = ellipsetangentline(e1, l1, anchor=(1, -2))"), "t", {"e1", "l1"}, {"anchor:1.0,-2.0"}},
        {parsed("s = spline2d([a, b, c], closed=true)"), "s", {"a", "b", "c"}, {"closed:true", "c:false"}},
        {parsed("a = arc2d(c, s, e, clockwise=true)"), "a", {"c", "s", "e"}, {"cw:true", "c:false"}},
        {parsed("p = plane(xy)"), "p", {}, {"type:xy"}},
        {CADCommand::Plane{"p", PlaneType::custom("o", "n")}, "p", {"o", "n"}, {"type:custom"}},
        {parsed("with_sketch(front)"), std::nullopt, {"front"}, {}},
        {parsed("v = variable(fixed=true)"), "v", {}, {"v:nil", "fixed:true", "driving:false"}},
        {parsed("distance(p1, p2, 10)"), std::nullopt, {"p1", "p2"}, {"type:distance", "0=p1", "1=p2", "2=10.0"}},
        {parsed("distance(p1, p1, 2*w)"), std::nullopt, {"p1", "p1"}, {"type:distance", "0=p1", "1=p1", "2=2*w"}},
        {parsed("update(b: {y: 1, x: 2}, a: {z: 3})"), std::nullopt, {"a", "b"}, {"a.z=3.0", "b.x=2.0", "b.y=1.0"}},
        {parsed("label_offset(k, dx=1, dy=0.5)"), std::nullopt, {}, {"key:k", "dx:1.0", "dy:0.5"}},
        {parsed("b = extrude(s, region=region(loop=[l1, -l2], holes=[[c1, c2, -c3]], inside=(1, 2)), distance=w)"),
         "b",
         {"s", "l1", "l2", "c1", "c2", "c3", "w"},
         {"r:w", "dir:positive", "q:", "exp:true", "er:0.0", "tw:0.0", "tc:nil", "off:0.0", "draft:0.0", "outer:2",
          "rev:false", "rev:true", "holes:1", "h:3", "hrev:false", "hrev:false", "hrev:true", "w:1.0,2.0"}},
        {parsed("b = extrude(s, region=region(loop=[l1]), distance=2*w, quality=high, twist_center=(0, 1))"),
         "b",
         {"s", "l1"},
         {"r:2*w", "dir:positive", "q:high", "exp:true", "er:0.0", "tw:0.0", "tc:0.0,1.0", "off:0.0", "draft:0.0",
          "outer:1", "rev:false", "holes:0"}},
        {parsed("r = revolve(s, region=region(loop=[a]), axis=ax, angle=90)"),
         "r",
         {"s", "a", "ax"},
         {"n:90.0", "q:", "exp:true", "er:0.0", "outer:1", "rev:false", "holes:0"}},
        {parsed("m = multi_loft(planes=[p, q], regions=[region(loop=[a]), region(loop=[b])])"),
         "m",
         {"p", "q", "a", "b"},
         {"q:", "exp:true", "er:0.0", "planes:p,q", "outer:1", "rev:false", "holes:0", "outer:1", "rev:false",
          "holes:0"}},
        {parsed("u = bool_union(b1, b2, blend=chamfer, radius=0.5)"),
         "u",
         {"b1", "b2"},
         {"op:union", "q:", "exp:true", "blend:chamfer", "br:0.5"}},
        {parsed("k = move(b1, dx=10, dz=-2.5)"), "k", {"b1"}, {"spec:t:10.0,0.0,-2.5", "q:", "exp:true"}},
        {parsed("set_color(b1, red)"), std::nullopt, {"b1"}, {"c:red", "f:nil"}},
        {parsed("component_begin(name=bracket)"), std::nullopt, {}, {"name:bracket", "label:"}},
        {parsed("i = instance(k, scale=2)"), "i", {}, {"comp:k", "spec:s:2.0,2.0,2.0"}},
        {parsed("mate_align(instance=i, anchor1=a, anchor2=b, target1=p, target2=q)"),
         std::nullopt,
         {"i", "p", "q"},
         {"a1:a", "a2:b", "off:0.0,0.0,0.0"}},
        {parsed("x = section(body=b1, plane=p)"), "x", {"b1", "p"}, {"res:nil"}},
        {parsed("x = project(body=b1, plane=p, resolution=64)"), "x", {"b1", "p"}, {"res:64", "ds:nil"}},
        {parsed("trim(l1, (5, 3.5))"), std::nullopt, {"l1"}, {"near:5.0,3.5"}},
        {parsed("mirror([l1, l2], l3)"), std::nullopt, {"l1", "l2", "l3"}, {}},
        {CADCommand::Comment{"# hi"}, std::nullopt, {}, {"text:# hi"}},
    };
    for (const auto& c : cases) {
        // The opcode labels a failing row, since the table rows have no names of their own.
        const std::string op = c.command.opcode();
        EXPECT_EQ(c.command.producedName(), c.produced) << op;
        EXPECT_EQ(c.command.consumedNames(), c.consumed) << op;
        EXPECT_EQ(c.command.contentTokens(), c.tokens) << op;
    }
}

TEST_F(TokenTest, ConstraintShapeTagsAndStructuralKeys) {
    const CADCommand distance = CADCommand::Constraint{"distance", {{"0", "p1"}, {"1", "p2"}, {"2", 10.0}}};
    // The tag holds the constraint type and its argument keys but no values, so constraints of the
    // same form on other points share it.
    EXPECT_EQ(distance.shapeTag(), "constraint:distance:0,1,2");
    EXPECT_EQ(distance.consumedNames(), (Names{"p1", "p2"}));
    EXPECT_EQ(CADCommand(CADCommand::Point2D{"p", 0, 0}).shapeTag(), "");

    const StructuralKey key = distance.structuralKey();
    // The 10.0 does not appear in the key, so changing that distance leaves the key the same.
    // Changing the point p2 to p3, as below, gives a different one.
    EXPECT_EQ(key, (StructuralKey{"constraint", std::nullopt, {"p1", "p2"}, "constraint:distance:0,1,2"}));
    const StructuralKey other =
        CADCommand(CADCommand::Constraint{"distance", {{"0", "p1"}, {"1", "p3"}, {"2", 10.0}}}).structuralKey();
    EXPECT_FALSE(key == other);
    // The key is inserted twice and must be stored once, which needs equal keys to have equal
    // hashes.
    std::unordered_set<StructuralKey> keys{key, other, key};
    EXPECT_EQ(keys.size(), 2u);
    // A component's name is content, not a definition.
    EXPECT_FALSE(CADCommand(CADCommand::ComponentBegin{"k", std::nullopt}).producedName());
}
