/*
 * Checks the fields and meshes that composite bodies derive from their parts: the tree a boolean
 * builds from its inputs, the union an instance builds over its parts, and a mesh carried through
 * a 4×4 matrix. Field trees are compared as text, so a failure prints the actual shape beside the
 * expected one. TreeText hands out labelled leaves first, the body under test combines them, and
 * the same TreeText object then renders the result. The mesh tests share one small triangle and
 * differ in the matrix applied to it.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include <Eigen/Geometry>

#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ComponentInstanceBody.hpp"
#include "Design/Bodies/TransformedBody.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;

namespace {

using Field = std::shared_ptr<const SDFEvaluable>;

// Writes a field tree as text: leaves by their label, nodes as
// Kind(left,right) with a blend's radius after the operands.
class TreeText {
public:
    // The label is keyed by the field's address and the map holds no ownership, so the caller must
    // keep the leaf alive while it still renders trees. The growing x coordinate gives each leaf
    // its own place.
    Field leaf(const std::string& label) {
        auto field = sphere({static_cast<float>(labels_.size()), 0, 0}, 0.5f);
        labels_[field.get()] = label;
        return field;
    }

    // Labels are looked up before the node types are tried, so a labelled leaf ends the recursion.
    // An unlabelled field of another kind prints its type name, which makes an unexpected field
    // visible in the comparison.
    std::string operator()(const Field& field) const {
        if (!field) return "none";
        if (auto it = labels_.find(field.get()); it != labels_.end()) return it->second;
        if (const auto* n = dynamic_cast<const SDFUnion*>(field.get())) return pair("U", n->a, n->b);
        if (const auto* n = dynamic_cast<const SDFDifference*>(field.get())) return pair("D", n->a, n->b);
        if (const auto* n = dynamic_cast<const SDFIntersection*>(field.get())) return pair("I", n->a, n->b);
        // The radius is cut to a whole number to keep the expected texts short, so cases need
        // whole radii: 2.5 would print as 2.
        if (const auto* n = dynamic_cast<const SDFBlendedBoolean*>(field.get())) {
            return std::string(n->typeName()) + "(" + (*this)(n->a) + "," + (*this)(n->b) + "," +
                   std::to_string(static_cast<int>(n->k)) + ")";
        }
        return std::string(field->typeName());
    }

private:
    std::string pair(const char* kind, const Field& a, const Field& b) const {
        return std::string(kind) + "(" + (*this)(a) + "," + (*this)(b) + ")";
    }

    std::map<const SDFEvaluable*, std::string> labels_;
};

}  // namespace

TEST(BooleanBodyComposition, TreesByOperationBlendAndCount) {
    struct Case {
        CSGOperation operation;
        BlendMode blend;
        float radius;
        int count;
        const char* tree;
    };
    // Sharp unions and intersections pair neighbours round by round: five inputs become U(A,B),
    // U(C,D), E, then the first two join, then E. Differences stay a left-to-right chain, because
    // A−B−C−D cannot be regrouped by pairs without changing its meaning.
    const Case cases[] = {
        {CSGOperation::union_, BlendMode::sharp, 0, 0, "none"},
        {CSGOperation::union_, BlendMode::sharp, 0, 1, "none"},
        {CSGOperation::union_, BlendMode::sharp, 0, 2, "U(A,B)"},
        {CSGOperation::union_, BlendMode::sharp, 0, 3, "U(U(A,B),C)"},
        {CSGOperation::union_, BlendMode::sharp, 0, 4, "U(U(A,B),U(C,D))"},
        {CSGOperation::union_, BlendMode::sharp, 0, 5, "U(U(U(A,B),U(C,D)),E)"},
        {CSGOperation::intersection, BlendMode::sharp, 0, 4, "I(I(A,B),I(C,D))"},
        {CSGOperation::difference, BlendMode::sharp, 0, 3, "D(D(A,B),C)"},
        {CSGOperation::difference, BlendMode::sharp, 0, 4, "D(D(D(A,B),C),D)"},
        {CSGOperation::difference, BlendMode::smooth, 2, 2, "SDFSmoothDifference(A,B,2)"},
        {CSGOperation::union_, BlendMode::chamfer, 3, 2, "SDFChamferUnion(A,B,3)"},
        {CSGOperation::intersection, BlendMode::smooth, 1, 2, "SDFSmoothIntersection(A,B,1)"},
    };
    for (const auto& c : cases) {
        TreeText text;
        std::vector<Field> inputs;
        for (int i = 0; i < c.count; ++i) inputs.push_back(text.leaf(std::string(1, static_cast<char>('A' + i))));
        auto body = BooleanBody::create(Uuid(), "b", c.operation, {});
        body->blendMode = c.blend;
        body->blendRadius = c.radius;
        // A field held from before is dropped when too few inputs remain.
        body->setSdf(sphere({0, 0, 0}, 1));
        // The sphere set just before has no label, so if it survived with 0 or 1 inputs the text
        // would be its type name instead of "none".
        body->composeSDF(inputs);
        EXPECT_EQ(text(body->sdf()), c.tree) << rawValue(c.operation) << " of " << c.count;
    }
}

TEST(BooleanBodyComposition, KindLabelAndOperationTexts) {
    EXPECT_EQ(
        BooleanBody::create(Uuid(), "d", CSGOperation::difference, {"a", "b"})->kindLabel(), "Boolean (difference)");
    EXPECT_FALSE(fromRaw<CSGOperation>("Union").has_value());
    EXPECT_EQ(fromRaw<CSGOperation>("intersection"), CSGOperation::intersection);
}

TEST(ComponentInstanceField, UnionOfThePartsThatHaveFields) {
    TreeText text;
    auto inst =
        ComponentInstanceBody::create(Uuid(), "i", "bracket", std::nullopt, {}, {}, Eigen::Matrix4d::Identity());
    EXPECT_EQ(text(inst->sdf()), "none");
    EXPECT_EQ(inst->kindLabel(), "Instance (bracket)");

    auto part = [&](const std::string& label, bool withField) {
        return InstancePart::create(Uuid(), label, label, withField ? text.leaf(label) : nullptr, std::nullopt, true);
    };
    inst->parts = {part("Q", false)};
    EXPECT_EQ(text(inst->sdf()), "none");

    // Q has no field and is skipped, so three parts remain and P3 joins the pair of P1 and P2.
    inst->parts = {part("P1", true), part("Q", false), part("P2", true), part("P3", true)};
    EXPECT_EQ(text(inst->sdf()), "U(U(P1,P2),P3)");
    // An instance's field comes from its parts, so a field set from outside must not replace the
    // union.
    inst->setSdf(sphere({9, 9, 9}, 1));
    EXPECT_EQ(text(inst->sdf()), "U(U(P1,P2),P3)");
    EXPECT_EQ(inst->parts.front()->kindLabel(), "Instance part");

    // Export is pushed down on every assignment, also to parts switched off one by one.
    inst->parts[1]->setShouldExport(false);
    inst->setShouldExport(true);
    for (const auto& p : inst->parts) EXPECT_TRUE(p->shouldExport());
    inst->setShouldExport(false);
    for (const auto& p : inst->parts) EXPECT_FALSE(p->shouldExport());
}

namespace {

// The fourth vertex belongs to no complete triangle; its non-zero coordinates show scaling and
// translation on each axis.
ExtrudedMesh oneTriangle(const Eigen::Vector3f& normal) {
    ExtrudedMesh mesh;
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    mesh.normals = {normal, normal, normal, normal};
    // Two trailing indices of an incomplete triangle stay as they are.
    mesh.indices = {0, 1, 2, 3, 0};
    return mesh;
}

}  // namespace

TEST(TransformedBodyMesh, MirrorReversesWindingAndKeepsNormalsOutward) {
    // Flips z and shifts x by 2, so the vertex (5,5,5) lands at (7,5,−5). The determinant is
    // negative, which is why the winding has to turn from 0,1,2 to 0,2,1.
    Eigen::Matrix4d mirror = Eigen::Matrix4d::Identity();
    mirror(2, 2) = -1;
    mirror(0, 3) = 2;
    const auto out = TransformedBody::transformedMesh(oneTriangle({0, 0, 1}), mirror);
    EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0, 2, 1, 3, 0}));
    EXPECT_TRUE(out.vertices[3].isApprox(Eigen::Vector3f(7, 5, -5)));
    EXPECT_TRUE(out.normals[0].isApprox(Eigen::Vector3f(0, 0, -1)));
    // The reversed triangle's right-hand normal agrees with the carried normal.
    const Eigen::Vector3f face = (out.vertices[out.indices[1]] - out.vertices[out.indices[0]])
                                     .cross(out.vertices[out.indices[2]] - out.vertices[out.indices[0]]);
    EXPECT_GT(face.dot(out.normals[0]), 0);
}

TEST(TransformedBodyMesh, NonUniformScaleUsesTheInverseTranspose) {
    Eigen::Matrix4d scale = Eigen::Matrix4d::Identity();
    scale(2, 2) = 3;
    const auto out = TransformedBody::transformedMesh(oneTriangle({0, 0.6f, 0.8f}), scale);
    // Normals scale by the inverse of the stretch: z goes from 0.8 to 0.8/3 before normalizing.
    // Multiplying by the matrix itself would give 2.4 and tilt the normal the wrong way. The
    // determinant is positive, so the winding stays.
    const Eigen::Vector3f expected = Eigen::Vector3f(0, 0.6f, 0.8f / 3).normalized();
    EXPECT_NEAR((out.normals[0] - expected).norm(), 0, 1e-6);
    EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(out.vertices.size(), 4u);
}

TEST(TransformedBodyMesh, SingularMatrixLeavesNormalsFinite) {
    Eigen::Matrix4d flatten = Eigen::Matrix4d::Identity();
    flatten(2, 2) = 0;
    // A matrix that flattens z has no inverse, so the input normals are expected back unchanged,
    // while the vertices are still flattened to z = 0.
    const auto out = TransformedBody::transformedMesh(oneTriangle({0, 0.6f, 0.8f}), flatten);
    EXPECT_TRUE(out.normals[0].isApprox(Eigen::Vector3f(0, 0.6f, 0.8f)));
    EXPECT_EQ(out.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(out.vertices[3].z(), 0);
}
