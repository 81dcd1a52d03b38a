/*
 * Builds a small design into a scene model and checks which choices a list of surface hits yields,
 * how a face is named from its normal, and how hovering a choice shows in the scene. Hits go in as
 * pairs of body name and triangle index, and the candidates that come back are flattened to rows
 * for comparison. The hover test hands such candidates back to the same model and then reads the
 * scene graph, the hovered body name and the revision counter. The triangle numbers come from the
 * shared box mesh, so the expected rows depend on its face order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Design/Bodies/BodyTopologyService.hpp"
#include "Design/Bodies/BooleanBody.hpp"
#include "Design/Bodies/ExtrudedBody.hpp"
#include "Design/Design.hpp"
#include "ProfileBodies.hpp"
#include "Scene3D/Graph/Scene.hpp"
#include "Scene3D/Graph/SceneGeometry.hpp"
#include "Scene3D/Graph/SceneNode.hpp"
#include "Scene3D/SceneModel3D.hpp"
#include "Scene3D/SurfacePickCandidate.hpp"
#include "SceneNodeLookup.hpp"
#include "SurfacePickMeshes.hpp"

using namespace brenmoor;

namespace {

// "Bracket", a 10 × 10 × 5 extrusion meshed as a two-triangle-a-face box,
// "part", a boolean of it meshed the same, and "pending", not meshed yet.
struct SurfacePickScene {
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<SceneModel3D> scene;

    SurfacePickScene() {
        // Both meshed bodies get this one mesh, so a triangle index means the same face on either
        // of them.
        auto mesh = std::make_shared<const ExtrudedMesh>(surfacepickmeshes::box({10, 10, 5}, true));
        auto bracket = profilebodies::extrusion(
            design, profilebodies::rectangle(0, 0, 10, 10), 5, ExtrusionDirection::positive, 0, "Bracket");
        design->bodies().addBody(bracket);
        bracket->setMesh(mesh);
        // Gives the bracket its corner points in the design. The top face can only be offered as a
        // plane through such points, and the first test expects them to be of the topology kind.
        BodyTopologyService().generateExtrudeTopology(*bracket, "Bracket", *design->referenceSystem().xy(), 0,
                                                      std::nullopt, bracket->boundary, *design,
                                                      [](const auto&, const auto&) {});
        auto cut = profilebodies::extrusion(
            design, profilebodies::rectangle(2, 2, 1, 1), 5, ExtrusionDirection::positive, 0, "cut");
        design->bodies().addBody(cut);
        auto part = BooleanBody::create(Uuid(), "part", CSGOperation::difference, {"Bracket", "cut"});
        design->bodies().addBody(part);
        // The mesh is set by hand and is the whole box, so the cut does not show in it. That keeps
        // the top at two triangles, which the expected six highlight corners rely on.
        part->setMesh(mesh);
        design->bodies().addBody(profilebodies::extrusion(
            design, profilebodies::rectangle(20, 0, 10, 10), 5, ExtrusionDirection::positive, 0, "pending"));
        // Comes last, so that the rebuild finds the bodies and meshes set up above.
        scene = std::make_shared<SceneModel3D>(design);
        scene->rebuildScene();
    }
};

// The parts of a candidate that the tests compare, in a form that lets one EXPECT_EQ check a whole
// list.
struct CandidateRow {
    std::int64_t id;
    std::string title;
    std::string subtitle;
    // Three entries per highlighted triangle: 6 for a box face, 0 for a body.
    std::size_t triangleCorners;
    bool operator==(const CandidateRow&) const = default;
};

// Keeps the order, so comparing rows also checks that bodies come before faces. An absent subtitle
// turns into an empty string and cannot be told from an empty one here.
std::vector<CandidateRow> rowsOf(const std::vector<SurfacePickCandidate>& candidates) {
    std::vector<CandidateRow> rows;
    for (const auto& c : candidates)
        rows.push_back({c.id, c.title, c.subtitle.value_or(""), c.highlightTriangles.size()});
    return rows;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CandidateRow.
void PrintTo(const CandidateRow& row, std::ostream* out) {
    *out << row.id << " " << row.title << " / " << row.subtitle << " / " << row.triangleCorners;
}

}  // namespace

TEST(SurfacePickCandidates, BodiesFirstThenEachPlanarFaceOnce) {
    SurfacePickScene fixture;
    auto& scene = *fixture.scene;
    const std::int64_t top = surfacepickmeshes::topTriangle, side = surfacepickmeshes::minusYTriangle;
    EXPECT_TRUE(scene.surfacePickCandidates({}).empty());
    // The side face is hit first: without the sketch's own corners only two
    // of its corners are design points, so it offers no plane. Both
    // triangles of the top give one face.
    auto candidates = scene.surfacePickCandidates({{"Bracket", side}, {"Bracket", top}, {"Bracket", top + 1}});
    // Three hits leave two rows: the body appears once, the side face drops out, and triangles 2
    // and 3 merge into one face of 6 corners. Ids count on from bodies to faces.
    EXPECT_EQ(rowsOf(candidates), (std::vector<CandidateRow>{{0, "Bracket", "Select body", 0},
                                                             {1, "Bracket · top face", "New sketch plane", 6}}));
    // Stops here on a wrong count, since the next line indexes the second candidate.
    ASSERT_EQ(candidates.size(), 2u);
    const auto& topFace = std::get<SurfacePickCandidate::Face>(candidates[1].kind);
    EXPECT_EQ(topFace.bodyName, "Bracket");
    ASSERT_EQ(topFace.pointIDs.size(), 3u);
    // The three points are the extrusion's own corners on the top, wound
    // about +Z.
    std::vector<Eigen::Vector3f> corners;
    for (const auto& id : topFace.pointIDs) {
        ASSERT_TRUE(std::holds_alternative<PointSelectionID::Topology>(id.value())) << id.rawValue();
        auto position = scene.worldPositionOfPoint(id);
        ASSERT_TRUE(position) << id.rawValue();
        EXPECT_FLOAT_EQ(position->z(), 5);
        corners.push_back(*position);
    }
    // Strictly greater than zero also rules out three points on one line, which would span no
    // plane.
    EXPECT_GT((corners[1] - corners[0]).cross(corners[2] - corners[0]).z(), 0);

    // A boolean's faces lie on its operands' points; a body without a mesh
    // offers only itself.
    EXPECT_EQ(rowsOf(scene.surfacePickCandidates({{"pending", 0}, {"part", top}, {"Bracket", top}})),
              (std::vector<CandidateRow>{{0, "pending", "Select body", 0},
                                         {1, "part", "Select body", 0},
                                         {2, "Bracket", "Select body", 0},
                                         {3, "part · top face", "New sketch plane", 6},
                                         {4, "Bracket · top face", "New sketch plane", 6}}));
}

// The first two cases settle ties: with 0.6, 0.6, 0.5 X is taken over Y, and with three equal
// parts Z is taken over both.
TEST(SurfacePickCandidates, NamesFacesByTheNearestAxis) {
    struct Case {
        Eigen::Vector3f normal;
        const char* word;
    };
    const Case cases[] = {{{0.6f, 0.6f, 0.5f}, "+X"}, {{0.5f, 0.5f, 0.5f}, "top"}, {{0, 0, -1}, "bottom"},
                          {{0, -1, 0}, "\u2212Y"},    {{-1, 0.2f, 0}, "\u2212X"},  {{0.1f, 0.9f, 0}, "+Y"}};
    for (const auto& c : cases) EXPECT_EQ(SurfacePickCandidate::directionWord(c.normal), c.word);
    // Each part is rounded to hundredths, not cut off: 0.7071 gives 70.71 and so 71, and the
    // negative one -71.
    EXPECT_EQ(SurfacePickCandidate::roundedKey({0, 0, 1}), "0,0,100");
    EXPECT_EQ(SurfacePickCandidate::roundedKey({0.7071f, 0, -0.7071f}), "71,0,-71");
}

TEST(SurfacePickCandidates, HoveringShowsAFaceOverlayOrTheBody) {
    SurfacePickScene fixture;
    auto& scene = *fixture.scene;
    auto candidates = scene.surfacePickCandidates({{"Bracket", surfacepickmeshes::topTriangle}});
    ASSERT_EQ(candidates.size(), 2u);
    // Each of the three hover calls below has to raise this by exactly one.
    auto revision = scene.sceneRevision();

    scene.setSurfaceHoverHighlight(&candidates[1]);
    auto overlay = childNamed(*scene.scene().rootNode(), "surfaceHover");
    ASSERT_TRUE(overlay);
    EXPECT_EQ(overlay, scene.surfaceHoverNode());
    EXPECT_EQ(overlay->renderingOrder(), 100);
    ASSERT_TRUE(overlay->firstMaterial());
    // Without a depth test the overlay is not hidden by the body face it coincides with, and
    // without depth writes it hides nothing drawn after it.
    EXPECT_FALSE(overlay->firstMaterial()->readsFromDepthBuffer);
    EXPECT_FALSE(overlay->firstMaterial()->writesToDepthBuffer);
    EXPECT_TRUE(overlay->firstMaterial()->isDoubleSided);
    EXPECT_FLOAT_EQ(overlay->firstMaterial()->diffuse.alpha, 0.35f);
    EXPECT_EQ(overlay->geometry()->triangleCount(), 2u);
    EXPECT_FALSE(scene.hoverBodyName());
    EXPECT_EQ(scene.sceneRevision(), revision + 1);

    // Goes straight from the face to the body without clearing in between, so the call itself has
    // to take the overlay away.
    scene.setSurfaceHoverHighlight(&candidates[0]);
    EXPECT_FALSE(childNamed(*scene.scene().rootNode(), "surfaceHover"));
    EXPECT_EQ(scene.hoverBodyName(), "Bracket");
    EXPECT_EQ(scene.sceneRevision(), revision + 2);

    scene.setSurfaceHoverHighlight(nullptr);
    EXPECT_FALSE(scene.hoverBodyName());
    EXPECT_FALSE(scene.surfaceHoverNode());
    EXPECT_EQ(scene.sceneRevision(), revision + 3);
}
