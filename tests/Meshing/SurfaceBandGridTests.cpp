#include <cmath>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Meshing/DualContouring.hpp"
#include "Design/Meshing/DualContouringBackend.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "Design/Meshing/SurfaceBandGrid.hpp"
#include "TestLeaves.hpp"

using namespace brenmoor;

namespace {

// A hollow ball: radius 30 less radius 28.5, a 1.5 mm wall, thinner than
// the 2 mm cell's diagonal.
constexpr float outerRadius = 30, innerRadius = 28.5f;

std::shared_ptr<const SDFEvaluable> hollowBall() {
    return std::make_shared<SDFDifference>(
        sphere(Eigen::Vector3f::Zero(), outerRadius), sphere(Eigen::Vector3f::Zero(), innerRadius));
}

// On 2 mm cells the ball's grid is 34 cells an axis; at 53 cells an axis the
// budget holds no grid of 1 mm cells over the whole box (64 an axis), so it
// would be coarsened to 1.2 mm, no finer than the walls need.
constexpr float cell = 2;
constexpr int maxCells = 53;

}  // namespace

// A field three times as steep as a distance: far from zero for how near
// the surface is.
class Overstated final : public SDFEvaluable {
public:
    explicit Overstated(std::shared_ptr<const SDFEvaluable> field) : field_(std::move(field)) {}
    float evaluate(const Eigen::Vector3f& p) const override { return 3 * field_->evaluate(p); }
    SDFBoundingBox boundingBox() const override { return field_->boundingBox(); }
    std::string_view typeName() const override { return "Overstated"; }
    SDFKind kind() const override { return SDFKind::opaque; }

private:
    std::shared_ptr<const SDFEvaluable> field_;
};

TEST(SurfaceBandGrid, SamplesNearTheSurfaceOnlyAndKeepsEverySide) {
    for (const auto& field :
         {hollowBall(), std::shared_ptr<const SDFEvaluable>(std::make_shared<Overstated>(hollowBall()))}) {
        SCOPED_TRACE(std::string(field->typeName()));
        const auto axes = DualContouring::uniformGridAxes(*field, cell, maxCells);
        ASSERT_TRUE(axes);
        const auto values = DualContouring::sampleGridValues(*field, *axes);
        const std::int64_t budget = std::int64_t{maxCells} * maxCells * maxCells;
        const auto band = DualContouring::halvedInSurfaceBand(*field, *axes, values, budget);
        ASSERT_TRUE(band);
        const RectilinearGridAxes& fine = band->axes();
        ASSERT_EQ(fine.nx(), 2 * axes->nx() - 1);
        ASSERT_EQ(fine.nz(), 2 * axes->nz() - 1);
        EXPECT_LE(band->sampledCells, budget);
        // A shell round both spheres, not the box: well under the finer grid.
        EXPECT_LT(band->sampledCells, fine.cellCount() / 2);
        // Every point of the finer grid is on the side the field puts it,
        // and the corners of every cell the surface passes carry the field
        // itself.
        std::vector<float> exact(static_cast<std::size_t>(fine.vertexCount()));
        std::int64_t wrongSide = 0, offField = 0;
        const auto at = [&](std::int64_t i, std::int64_t j, std::int64_t k) {
            return static_cast<std::size_t>(i + fine.nx() * (j + fine.ny() * k));
        };
        for (std::int64_t k = 0; k < fine.nz(); ++k) {
            for (std::int64_t j = 0; j < fine.ny(); ++j) {
                for (std::int64_t i = 0; i < fine.nx(); ++i) {
                    exact[at(i, j, k)] = field->evaluate(fine.vertexPosition(i, j, k));
                    wrongSide += (exact[at(i, j, k)] <= 0) != ((*band)(i, j, k) <= 0);
                }
            }
        }
        for (std::int64_t k = 0; k + 1 < fine.nz(); ++k) {
            for (std::int64_t j = 0; j + 1 < fine.ny(); ++j) {
                for (std::int64_t i = 0; i + 1 < fine.nx(); ++i) {
                    int inside = 0;
                    for (int c = 0; c < 8; ++c) inside += exact[at(i + (c & 1), j + (c >> 1 & 1), k + (c >> 2))] <= 0;
                    if (inside == 0 || inside == 8) continue;
                    for (int c = 0; c < 8; ++c) {
                        const std::int64_t a = i + (c & 1), b = j + (c >> 1 & 1), d = k + (c >> 2);
                        offField += std::abs((*band)(a, b, d) - exact[at(a, b, d)]) > 1e-4f;
                    }
                }
            }
        }
        EXPECT_EQ(wrongSide, 0);
        EXPECT_EQ(offField, 0);
        // Within the budget whatever the finer grid's whole box; beyond it,
        // nothing.
        EXPECT_TRUE(DualContouring::halvedInSurfaceBand(*field, *axes, values, band->sampledCells));
        EXPECT_FALSE(DualContouring::halvedInSurfaceBand(*field, *axes, values, band->sampledCells - 1));
    }
}

TEST(SurfaceBandGrid, HoldsBlocksNearTheSurfaceAndContoursAsTheWholeGridWould) {
    const auto field = hollowBall();
    // On 1 mm cells the finer grid has some 130 points an axis.
    const auto axes = DualContouring::uniformGridAxes(*field, 1, 256);
    ASSERT_TRUE(axes);
    const auto values = DualContouring::sampleGridValues(*field, *axes);
    const auto band = DualContouring::halvedInSurfaceBand(*field, *axes, values, axes->cellCount() * 8);
    ASSERT_TRUE(band);
    const RectilinearGridAxes& fine = band->axes();
    // What is held is a shell of blocks round the spheres, not the box.
    const std::int64_t heldPoints =
        static_cast<std::int64_t>(band->heldBlockCount()) * DualContouring::SurfaceBandGrid::blockSide *
        DualContouring::SurfaceBandGrid::blockSide * DualContouring::SurfaceBandGrid::blockSide;
    EXPECT_LT(heldPoints, fine.vertexCount() / 2);

    // The same values held whole give the same vertices and triangles.
    std::vector<float> whole(static_cast<std::size_t>(fine.vertexCount()));
    for (std::int64_t k = 0; k < fine.nz(); ++k) {
        for (std::int64_t j = 0; j < fine.ny(); ++j) {
            for (std::int64_t i = 0; i < fine.nx(); ++i) {
                whole[static_cast<std::size_t>(i + fine.nx() * (j + fine.ny() * k))] = (*band)(i, j, k);
            }
        }
    }
    const ExtrudedMesh expected = DualContouring::extractMeshFromGridSamples(*field, fine, whole);
    const ExtrudedMesh banded = DualContouring::extractMeshFromBand(*field, *band);
    ASSERT_FALSE(expected.indices.empty());
    EXPECT_EQ(banded.indices, expected.indices);
    ASSERT_EQ(banded.vertices.size(), expected.vertices.size());
    std::size_t moved = 0;
    for (std::size_t v = 0; v < expected.vertices.size(); ++v) moved += banded.vertices[v] != expected.vertices[v];
    EXPECT_EQ(moved, 0u);
}

TEST(SurfaceBandGrid, AWallThinnerThanTheCellStaysWholeWhereTheBoxCannotBeHalved) {
    const auto field = hollowBall();
    // Moved off the round coordinates the ball's poles and equator lie on.
    constexpr float shift = 0.3183f;
    // On the cell alone the wall falls apart, and the mesher says why.
    const DualContouring::BackendMesh coarse = DualContouring::meshWithBackend(*field, cell, maxCells, nullptr, shift);
    EXPECT_TRUE(coarse.wallsBeyondBudget);
    EXPECT_GT(MeshValidation::validate(coarse.mesh).componentCount, 1);

    // Halved near the surface it is one closed piece (the sides the grid
    // winds against each other are the repair's, as on any grid of that
    // cell).
    const DualContouring::BackendMesh banded =
        DualContouring::meshWithBackend(*field, cell, maxCells, nullptr, shift, true);
    EXPECT_FALSE(banded.wallsBeyondBudget);
    const MeshValidationReport report = MeshValidation::validate(banded.mesh);
    EXPECT_EQ(report.componentCount, 1);
    EXPECT_EQ(report.boundaryEdgeCount, 0);
    EXPECT_EQ(report.nonManifoldEdgeCount, 0);
}
