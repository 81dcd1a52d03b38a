#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include "BlockMinusBore.hpp"
#include "Design/Fields/SDFBlendedBooleans.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "MeshDistance.hpp"
#include "MeshTestSupport.hpp"
#include "RefinementBodies.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;

namespace {

// Distance from p to the 30 mm cube minus the radius-5 bore along z through
// (15, 15), face by face: four plain sides, top and bottom with the hole,
// and the bore's wall.
double distanceToBlockMinusBore(const Eigen::Vector3d& p) {
    const auto outside = [](double v, double lo, double hi) { return std::max({lo - v, v - hi, 0.0}); };
    const auto side = [&](double across, double u, double v) {
        return std::hypot(across, std::hypot(outside(u, 0, 30), outside(v, 0, 30)));
    };
    const double r = std::hypot(p.x() - 15, p.y() - 15);
    const auto cap = [&](double across) {
        const double inPlane = (p.x() >= 0 && p.x() <= 30 && p.y() >= 0 && p.y() <= 30)
                                   ? std::max(0.0, 5 - r)
                                   : std::hypot(outside(p.x(), 0, 30), outside(p.y(), 0, 30));
        return std::hypot(across, inPlane);
    };
    return std::min({side(p.x(), p.y(), p.z()), side(p.x() - 30, p.y(), p.z()), side(p.y(), p.x(), p.z()),
                     side(p.y() - 30, p.x(), p.z()), cap(p.z()), cap(p.z() - 30),
                     std::hypot(r - 5, outside(p.z(), 0, 30))});
}

double largestSurfaceDistance(const ExtrudedMesh& mesh) {
    double largest = 0;
    for (const auto& v : mesh.vertices) largest = std::max(largest, distanceToBlockMinusBore(v.cast<double>()));
    return largest;
}

double volumeError(const ExtrudedMesh& mesh) {
    return (ExactBodyMesher::signedVolume(mesh) - blockminusbore::volume) / blockminusbore::volume;
}

// Points every 0.1 mm along the twelve edges of the cube.
std::vector<Eigen::Vector3d> cubeEdgePoints() {
    std::vector<Eigen::Vector3d> points;
    for (int axis = 0; axis < 3; ++axis) {
        for (const double u : {0.0, 30.0}) {
            for (const double v : {0.0, 30.0}) {
                for (int step = 0; step <= 300; ++step) {
                    Eigen::Vector3d p;
                    p[axis] = 0.1 * step;
                    p[(axis + 1) % 3] = u;
                    p[(axis + 2) % 3] = v;
                    points.push_back(p);
                }
            }
        }
    }
    return points;
}

// A rectangle in (distance from the z axis, z) turned about the axis: a
// ring, or with the inner radius the outer's negative a cylinder. Exact.
class TurnedRectangleField final : public SDFEvaluable {
public:
    TurnedRectangleField(float inner, float outer, float low, float high)
        : middle_((inner + outer) / 2), halfWidth_((outer - inner) / 2), centreZ_((low + high) / 2),
          halfHeight_((high - low) / 2), outer_(outer), low_(low), high_(high) {}
    float evaluate(const Eigen::Vector3f& p) const override { return static_cast<float>(distance(p.cast<double>())); }
    double distance(const Eigen::Vector3d& p) const {
        const double r = std::hypot(p.x(), p.y());
        const double u = std::abs(r - middle_) - halfWidth_, v = std::abs(p.z() - centreZ_) - halfHeight_;
        return std::hypot(std::max(u, 0.0), std::max(v, 0.0)) + std::min(std::max(u, v), 0.0);
    }
    SDFBoundingBox boundingBox() const override { return {{-outer_, -outer_, low_}, {outer_, outer_, high_}}; }
    std::string_view typeName() const override { return "TurnedRectangleField"; }
    SDFKind kind() const override { return SDFKind::opaque; }

private:
    double middle_, halfWidth_, centreZ_, halfHeight_;
    float outer_, low_, high_;
};

// An axis-aligned box. Exact.
class BoxField final : public SDFEvaluable {
public:
    BoxField(const Eigen::Vector3f& low, const Eigen::Vector3f& high) : low_(low), high_(high) {}
    float evaluate(const Eigen::Vector3f& p) const override { return static_cast<float>(distance(p.cast<double>())); }
    double distance(const Eigen::Vector3d& p) const {
        const Eigen::Vector3d centre = (low_ + high_).cast<double>() / 2, half = (high_ - low_).cast<double>() / 2;
        const Eigen::Vector3d q = (p - centre).cwiseAbs() - half;
        return q.cwiseMax(0.0).norm() + std::min(q.maxCoeff(), 0.0);
    }
    SDFBoundingBox boundingBox() const override { return {low_, high_}; }
    std::string_view typeName() const override { return "BoxField"; }
    SDFKind kind() const override { return SDFKind::opaque; }

private:
    Eigen::Vector3f low_, high_;
};

// The largest distance from the surface of a point of a triangle, on a grid
// of points per triangle with its sides cut `cuts` times: across a sharp
// edge the face strays farthest where it lies equally deep below the faces
// on either side, which need not be a side's middle nor the centre.
double largestFaceSampleDistance(const ExtrudedMesh& mesh,
                                 const std::function<double(const Eigen::Vector3d&)>& distance, int cuts) {
    double largest = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Eigen::Vector3d a = mesh.vertices[mesh.indices[t]].cast<double>();
        const Eigen::Vector3d b = mesh.vertices[mesh.indices[t + 1]].cast<double>();
        const Eigen::Vector3d c = mesh.vertices[mesh.indices[t + 2]].cast<double>();
        for (int i = 0; i <= cuts; ++i) {
            for (int j = 0; i + j <= cuts; ++j) {
                const Eigen::Vector3d p = a + (b - a) * (double(i) / cuts) + (c - a) * (double(j) / cuts);
                largest = std::max(largest, std::abs(distance(p)));
            }
        }
    }
    return largest;
}

// The largest distance from the surface of a triangle's centre or of one of
// its sides' middles.
double largestMiddleDistance(const ExtrudedMesh& mesh, const std::function<double(const Eigen::Vector3d&)>& distance) {
    double largest = 0;
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        const Eigen::Vector3d a = mesh.vertices[mesh.indices[t]].cast<double>();
        const Eigen::Vector3d b = mesh.vertices[mesh.indices[t + 1]].cast<double>();
        const Eigen::Vector3d c = mesh.vertices[mesh.indices[t + 2]].cast<double>();
        for (const Eigen::Vector3d& p : {Eigen::Vector3d((a + b + c) / 3), Eigen::Vector3d((a + b) / 2),
                                         Eigen::Vector3d((b + c) / 2), Eigen::Vector3d((c + a) / 2)})
            largest = std::max(largest, std::abs(distance(p)));
    }
    return largest;
}

}  // namespace

TEST(SurfaceAccuracy, BlockMinusBoreLiesOnItsSurfaceWithSharpEdges) {
    const DualContouredBooleans dualContoured;
    const auto field = blockminusbore::field(MeshQuality::standard);

    // The extraction alone, for the record.
    const auto axes = DualContouring::uniformGridAxes(*field, 0.5f, 128);
    ASSERT_TRUE(axes);
    const ExtrudedMesh raw =
        DualContouring::extractMeshFromGridSamples(*field, *axes, DualContouring::sampleGridValues(*field, *axes));

    const GeneratedBodyMesh result = sealedGenerate(*field, MeshQuality::standard, std::nullopt);
    EXPECT_EQ(result.backendLabel, "CPU (fallback)");
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    const ExtrudedMesh& mesh = result.mesh;
    std::printf("block minus bore, standard: before projection volume %+.4f %%, largest distance %.5f mm; "
                "after %+.4f %%, %.6f mm\n",
                100 * volumeError(raw), largestSurfaceDistance(raw), 100 * volumeError(mesh),
                largestSurfaceDistance(mesh));
    EXPECT_LT(std::abs(volumeError(mesh)), 0.002);
    EXPECT_LT(largestSurfaceDistance(mesh), 0.005);

    const auto edgeDistances = meshdistance::distancesToMesh(cubeEdgePoints(), mesh, 0.5);
    EXPECT_LT(*std::max_element(edgeDistances.begin(), edgeDistances.end()), 0.005);

    // Every rim vertex is split: copies at one position, on both the cap and
    // the bore wall, with a vertical and a horizontal normal.
    std::map<std::tuple<float, float, float>, std::vector<std::size_t>> byPosition;
    for (std::size_t i = 0; i < mesh.vertices.size(); ++i) {
        const auto& v = mesh.vertices[i];
        byPosition[{v.x(), v.y(), v.z()}].push_back(i);
    }
    int rimPositions = 0;
    for (const auto& [position, copies] : byPosition) {
        const Eigen::Vector3d p(std::get<0>(position), std::get<1>(position), std::get<2>(position));
        const double r = std::hypot(p.x() - 15, p.y() - 15);
        // A cap vertex of the next ring of cells may lie 0.006 from the rim.
        const double offCap = std::min(std::abs(p.z()), std::abs(p.z() - 30));
        if (!(std::abs(r - 5) < 0.002 && offCap < 0.002)) continue;
        ++rimPositions;
        SCOPED_TRACE(testing::Message() << "rim vertex at " << p.transpose());
        // On both operands' surfaces.
        EXPECT_LT(std::abs(r - 5), 0.005);
        EXPECT_LT(offCap, 0.005);
        ASSERT_GE(copies.size(), 2u);
        bool vertical = false, horizontal = false;
        for (const std::size_t i : copies) {
            const Eigen::Vector3f& n = mesh.normals[i];
            vertical = vertical || std::abs(std::abs(n.z()) - 1) < 1e-3f;
            horizontal = horizontal || std::abs(n.z()) < 1e-3f;
        }
        EXPECT_TRUE(vertical && horizontal);
    }
    EXPECT_GT(rimPositions, 100);
}

TEST(SurfaceAccuracy, SmoothUnionOfPlateAndPostLiesOnItsBlend) {
    const auto body = refinementbodies::plateWithPost();
    const SDFEvaluable& field = *body;
    const double expected = refinementbodies::plateWithPostVolume;

    const auto axes = DualContouring::uniformGridAxes(field, 0.5f, 128);
    ASSERT_TRUE(axes);
    const ExtrudedMesh raw =
        DualContouring::extractMeshFromGridSamples(field, *axes, DualContouring::sampleGridValues(field, *axes));
    const auto largestField = [&](const ExtrudedMesh& mesh) {
        float largest = 0;
        for (const auto& v : mesh.vertices) largest = std::max(largest, std::abs(field.evaluate(v)));
        return largest;
    };

    const GeneratedBodyMesh result = sealedGenerate(field, MeshQuality::standard, std::nullopt);
    const double error = (ExactBodyMesher::signedVolume(result.mesh) - expected) / expected;
    std::printf("smooth union, standard: before projection volume %+.4f %%, largest |field| %.5f; after %+.4f %%, "
                "%.6f\n",
                100 * (ExactBodyMesher::signedVolume(raw) - expected) / expected, largestField(raw), 100 * error,
                largestField(result.mesh));
    EXPECT_EQ(result.validation, (MeshValidationReport{1, 0, 0}));
    EXPECT_LT(std::abs(error), 0.002);
    // Where the fillet wraps the post's corners the level sets bend tightly
    // and two Newton steps stop about 0.0053 short of the surface.
    EXPECT_LT(largestField(result.mesh), 0.0075f);
}

// Dual-contoured faces, not only their vertices, keep to the quality's
// tolerance: across the crease where a cylinder's wall meets its caps, on a
// ball, round a ring's thin wall and on a smooth blend; round a post's top
// rim, whose vertices a hair from it have the field's gradient blend both
// faces' normals; and at the finest tolerance on cells far coarser than it,
// where the grid cuts the creases of a block or a disc off, a flat face's
// side from a bore's rim may cross the bore, or its sides must be split
// many times over, without splitting the faces that are flat.
TEST(SurfaceAccuracy, FacesOfDualContouredBodiesKeepToTheQualitysTolerance) {
    const auto ball = std::make_shared<const SphereField>(Eigen::Vector3f(1, 2, 3), 6.0f);
    const auto cylinder = std::make_shared<const TurnedRectangleField>(-5.0f, 5.0f, 0.0f, 10.0f);
    const auto rim = std::make_shared<const TurnedRectangleField>(8.0f, 9.0f, 0.0f, 4.0f);
    const auto blend = refinementbodies::plateWithPost();
    // A 60 × 60 × 5 plate and a round post of radius 10 up to z = 35 with an
    // 8 mm blend: the post's top rim, far from the blend, is a sharp circular
    // edge of the exact cylinder's field.
    const auto roundPost = std::make_shared<const SDFSmoothUnion>(
        std::make_shared<const BoxField>(Eigen::Vector3f(-30, -30, 0), Eigen::Vector3f(30, 30, 5)),
        std::make_shared<const TurnedRectangleField>(-10.0f, 10.0f, 5.0f, 35.0f), 8.0f);
    // Too large for a 0.1 mm cell: the grid coarsens it to about 0.19 mm.
    const auto slab = std::make_shared<const BoxField>(Eigen::Vector3f(0, 0, 0), Eigen::Vector3f(60, 60, 10));
    const auto disc = std::make_shared<const TurnedRectangleField>(-30.0f, 30.0f, 0.0f, 10.0f);
    const auto blockMinusBore = blockminusbore::field(MeshQuality::ultra);
    const DualContouredBooleans dualContoured;
    struct Case {
        std::string name;
        std::shared_ptr<const SDFEvaluable> field;
        std::function<double(const Eigen::Vector3d&)> distance;
        std::vector<MeshQuality> qualities;
        std::optional<double> cell = std::nullopt;
        // The most triangles the faces need, from the mesh left unrefined.
        std::function<std::size_t(const ExtrudedMesh&)> triangleBound = nullptr;
    };
    const std::vector<MeshQuality> finest{MeshQuality::ultra};
    // Chords of the radius-5 bore keep within 0.005 mm when at most
    // sqrt(8 * 5 * 0.005) = 0.45 mm long: three halvings of a 2 mm cell's
    // sides, each splitting a triangle in four, for the triangles on the
    // bore and its rims; the flat faces away from it need none.
    const auto boreNeedsThreeHalvings = [](const ExtrudedMesh& unrefined) {
        std::size_t nearBore = 0;
        for (std::size_t t = 0; t < unrefined.triangleCount(); ++t) {
            bool near = false;
            for (int k = 0; k < 3; ++k) {
                const Eigen::Vector3f& v = unrefined.vertices[unrefined.indices[3 * t + k]];
                near = near || std::hypot(v.x() - 15, v.y() - 15) <= 5 + 2;
            }
            if (near) ++nearBore;
        }
        return unrefined.triangleCount() - nearBore + 64 * nearBore;
    };
    const std::vector<MeshQuality> every{
        MeshQuality::preview, MeshQuality::standard, MeshQuality::high, MeshQuality::ultra};
    const Case cases[] = {
        {"ball", ball, [](const Eigen::Vector3d& p) { return (p - Eigen::Vector3d(1, 2, 3)).norm() - 6; }, every},
        {"cylinder", cylinder, [&](const Eigen::Vector3d& p) { return cylinder->distance(p); }, every},
        {"rim",
         rim,
         [&](const Eigen::Vector3d& p) { return rim->distance(p); },
         {MeshQuality::standard, MeshQuality::high, MeshQuality::ultra}},
        // No closed form: the field's value, a distance off the blend.
        {"smooth union",
         blend,
         [&](const Eigen::Vector3d& p) { return blend->evaluate(p.cast<float>()); },
         {MeshQuality::standard}},
        {"round post blended into a plate",
         roundPost,
         [&](const Eigen::Vector3d& p) { return roundPost->evaluate(p.cast<float>()); },
         {MeshQuality::standard, MeshQuality::high, MeshQuality::ultra}},
        {"slab on 0.1 mm cells", slab, [&](const Eigen::Vector3d& p) { return slab->distance(p); }, finest, 0.1},
        {"disc on 0.1 mm cells", disc, [&](const Eigen::Vector3d& p) { return disc->distance(p); }, finest, 0.1},
        {"cylinder on 2 mm cells", cylinder, [&](const Eigen::Vector3d& p) { return cylinder->distance(p); }, finest,
         2.0},
        {"block minus bore on 2 mm cells", blockMinusBore, distanceToBlockMinusBore, finest, 2.0,
         boreNeedsThreeHalvings},
        {"block minus bore on 0.5 mm cells", blockMinusBore, distanceToBlockMinusBore, finest, 0.5},
    };
    for (const Case& c : cases) {
        for (const MeshQuality quality : c.qualities) {
            SCOPED_TRACE(c.name + " at " + MeshQualities::displayName(quality));
            const GeneratedBodyMesh result = sealedGenerate(*c.field, quality, c.cell);
            ASSERT_NE(result.backendLabel, "exact");
            EXPECT_EQ(result.validation, closedSolid());
            double vertexDistance = 0;
            for (const auto& v : result.mesh.vertices)
                vertexDistance = std::max(vertexDistance, std::abs(c.distance(v.cast<double>())));
            const double tolerance = BodyMeshPipeline::faceTolerance(quality);
            // Side middles and centres keep to it, and so does every point
            // of a face, across a curved crease too.
            EXPECT_LE(largestMiddleDistance(result.mesh, c.distance), tolerance)
                << "largest vertex distance " << vertexDistance << ", " << result.mesh.triangleCount()
                << " triangles on " << result.backendLabel;
            EXPECT_LE(largestFaceSampleDistance(result.mesh, c.distance, 16), tolerance)
                << "largest vertex distance " << vertexDistance;
            if (c.triangleBound) {
                const RefinementSwitch unrefined(false);
                const GeneratedBodyMesh plain = sealedGenerate(*c.field, quality, c.cell);
                EXPECT_LE(result.mesh.triangleCount(), c.triangleBound(plain.mesh))
                    << plain.mesh.triangleCount() << " triangles unrefined";
            }
        }
    }
}
