#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Design/Design.hpp"
#include "Design/Fields/SDFBooleans.hpp"
#include "Design/Fields/SDFLoftedPolygon.hpp"
#include "Design/Fields/SDFMultiLoftedPolygon.hpp"
#include "Design/Meshing/BodyMeshPipeline.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "Design/Meshing/MeshValidation.hpp"
#include "MeshTestSupport.hpp"
#include "ProfileBodies.hpp"
#include "Utilities/EnumText.hpp"

using namespace brenmoor;
using namespace profilebodies;

namespace brenmoor {
// Defined beside the validation tests.
void PrintTo(const MeshValidationReport& r, std::ostream* os);
}  // namespace brenmoor

namespace {

using Section = std::vector<Eigen::Vector3f>;

// The area of a loop lying in a plane z = const, by the shoelace formula.
double areaXY(const Section& loop) {
    double twice = 0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Eigen::Vector3d a = loop[i].cast<double>(), b = loop[(i + 1) % loop.size()].cast<double>();
        twice += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(twice) / 2;
}

// ∫ area(section(u)) · height du over [0, 1] by composite Simpson's rule:
// the solid's volume when every section(u) lies in the plane z = u · height.
double sweptVolume(const std::function<double(double)>& sectionArea, double height, int intervals = 400) {
    double sum = sectionArea(0) + sectionArea(1);
    for (int k = 1; k < intervals; ++k) sum += (k % 2 ? 4 : 2) * sectionArea(static_cast<double>(k) / intervals);
    return sum / (3.0 * intervals) * height;
}

Section lerp(const Section& a, const Section& b, double t) {
    Section out;
    for (std::size_t i = 0; i < a.size(); ++i) out.push_back(a[i] + (b[i] - a[i]) * static_cast<float>(t));
    return out;
}

// The ruled loft's volume between parallel planes: each section is the
// point-for-point blend of the leaf's own loops, less its holes.
double ruledVolume(const SDFLoftedPolygon& leaf) {
    const double height = (leaf.endOrigin - leaf.startOrigin).dot(leaf.startNormal);
    return sweptVolume(
        [&](double t) {
            double area = areaXY(lerp(leaf.startWorld, leaf.endWorld, t));
            for (std::size_t k = 0; k < leaf.startHolesWorld.size(); ++k) {
                area -= areaXY(lerp(leaf.startHolesWorld[k], leaf.endHolesWorld[k], t));
            }
            return area;
        },
        height);
}

// The multi-section loft's volume between evenly spaced parallel planes:
// the loft parameter is the height's fraction, and each section follows the
// leaf's own Catmull-Rom curves through its stored sections.
double curvedVolume(const SDFMultiLoftedPolygon& leaf) {
    const double height = (leaf.sectionOrigins.back() - leaf.sectionOrigins.front()).norm();
    const auto& sections = leaf.sectionsWorld;
    const int last = static_cast<int>(sections.size()) - 1;
    return sweptVolume(
        [&](double s) {
            const auto [seg, t] = leaf.locate(static_cast<float>(s));
            const auto control = [&](int i) { return sections[static_cast<std::size_t>(std::clamp(i, 0, last))]; };
            const Section p0 = control(seg - 1), p1 = control(seg), p2 = control(seg + 1), p3 = control(seg + 2);
            Section section;
            for (std::size_t k = 0; k < p1.size(); ++k) {
                section.push_back(SDFMultiLoftedPolygon::catmullRom4(p0[k], p1[k], p2[k], p3[k], t,
                                                                     leaf.segTanA[static_cast<std::size_t>(seg)],
                                                                     leaf.segTanB[static_cast<std::size_t>(seg)]));
            }
            return areaXY(section);
        },
        height, 2000);
}

// Each quality's tolerance, and the scale at which its grid resolves the
// bodies below: preview's 2 mm cells see the 40 mm square whole, not
// an 8 mm one.
struct Quality {
    MeshQuality quality;
    double tolerance;
    double scale;
};

const Quality kQualities[] = {{MeshQuality::preview, 0.02, 5},
                              {MeshQuality::standard, 0.005, 2},
                              {MeshQuality::high, 0.002, 1},
                              {MeshQuality::ultra, 0.001, 1}};

class LoftMeshTest : public ::testing::Test {
protected:
    void expectClosedAtVolume(const SDFEvaluable& leaf, double expected, const std::string& label, MeshQuality quality,
                              double tolerance) {
        const GeneratedBodyMesh result = sealedGenerate(leaf, quality, std::nullopt);
        // Closed as the package writes it, each position once: every edge
        // used once each way by index.
        EXPECT_EQ(MeshValidation::validate(MeshValidation::weldedIndices(result.mesh)), closedSolid()) << label;
        EXPECT_NEAR(ExactBodyMesher::signedVolume(result.mesh), expected, tolerance * expected) << label;
    }

    std::shared_ptr<Design> design = Design::create();
};

SketchProfile circle(int plane, Eigen::Vector2d centre, double radius) {
    return {plane, profilebodies::regularPolygon(4, radius, centre), circleArcs(centre, radius, 4), std::nullopt,
            std::nullopt};
}

Outline scaled(Outline outline, double s) {
    for (auto& p : outline) p *= s;
    return outline;
}

}  // namespace

TEST_F(LoftMeshTest, TwoProfileLoftsAreClosedAtTheRuledVolume) {
    struct Case {
        const char* name;
        std::function<std::shared_ptr<LoftedBody>(double)> body;
    };
    const Case cases[] = {
        // At preview's scale, the 40 × 40 square to the Ø30 circle 50 above.
        {"square to circle",
         [&](double s) {
             return LoftedBody::create(Uuid(), "Loft",
                                       SketchProfile{0, square(4 * s), std::nullopt, std::nullopt, std::nullopt},
                                       circle(horizontalPlane(design, 10 * s), {0, 0}, 3 * s));
         }},
        {"circle to offset circle",
         [&](double s) {
             return LoftedBody::create(Uuid(), "Loft", circle(0, {0, 0}, 3 * s),
                                       circle(horizontalPlane(design, 6 * s), {3 * s, 1 * s}, 2 * s));
         }},
        {"square with a hole to a smaller one",
         [&](double s) {
             auto body = loft(0, square(6 * s), horizontalPlane(design, 10 * s), square(4 * s));
             const Eigen::Vector2d shift(0.5 * s, 0.5 * s);
             body->startHoles = std::vector<Outline>{scaled(profilebodies::regularPolygon(4, 1.5), s)};
             body->startCurvedHoles = std::vector<Segments>{circleArcs({0, 0}, 1.5 * s, 4, true)};
             body->endHoles = std::vector<Outline>{profilebodies::regularPolygon(4, 1.5 * s, shift)};
             body->endCurvedHoles = std::vector<Segments>{circleArcs(shift, 1.5 * s, 4, true)};
             return body;
         }},
    };
    for (const auto& c : cases) {
        for (const auto& q : kQualities) {
            const SDFLoftedPolygon leaf(*c.body(q.scale), *design, q.quality, 0);
            const std::string label = std::string(c.name) + " at " + rawValue(q.quality);
            expectClosedAtVolume(leaf, ruledVolume(leaf), label, q.quality, q.tolerance);
        }
    }
}

TEST_F(LoftMeshTest, MultiSectionLoftIsClosedAtItsCurvedVolume) {
    for (const auto& q : kQualities) {
        const double s = q.scale;
        auto body = multiLoft({0, horizontalPlane(design, 5 * s), horizontalPlane(design, 10 * s)},
                              {square(4 * s), profilebodies::regularPolygon(4, 3 * s), square(2.5 * s)});
        body->sectionCurvedBoundaries[1] = circleArcs({0, 0}, 3 * s, 4);
        const SDFMultiLoftedPolygon leaf(*body, *design, q.quality, 0);
        expectClosedAtVolume(
            leaf, curvedVolume(leaf), "multi-section at " + rawValue(q.quality), q.quality, q.tolerance);
    }
}

// Coaxial circles of radii 3, 2 and 1 (times the scale) at heights 0, 2 and
// 4: radii falling evenly at even steps, so the loft's curves through the
// sections are straight and it is one frustum, π·h/3·(R² + R·r + r²). The
// middle circle is cut into arcs (its points crowd on a short arc), the
// others flattened evenly with other counts from other starting angles:
// joined point by point after an even resampling, the sides would twist
// and pinch the waist. Each circle's polygon holds all but about 0.1 % of
// its disc.
TEST_F(LoftMeshTest, MultiSectionLoftThroughCoaxialCirclesIsTheFrustum) {
    const auto arcFrom = [](int count, double radius, double from, double sweep) {
        Outline out;
        for (int i = 0; i < count; ++i) {
            const double a = from + sweep * i / count;
            out.push_back(radius * Eigen::Vector2d(std::cos(a), std::sin(a)));
        }
        return out;
    };
    for (const auto& q : kQualities) {
        if (q.quality != MeshQuality::preview && q.quality != MeshQuality::standard) continue;
        const double s = q.scale;
        Outline uneven = arcFrom(48, 2 * s, 0, 0.32);
        const Outline rest = arcFrom(80, 2 * s, 0.32, 2 * M_PI - 0.32);
        uneven.insert(uneven.end(), rest.begin(), rest.end());
        auto body = multiLoft({0, horizontalPlane(design, 2 * s), horizontalPlane(design, 4 * s)},
                              {arcFrom(96, 3 * s, 0.7, 2 * M_PI), uneven, arcFrom(80, s, 2.1, 2 * M_PI)});
        const SDFMultiLoftedPolygon leaf(*body, *design, q.quality, 0);
        // Also the chain of the two frusta, π·2/3·(19 + 7).
        const double frustum = M_PI * 4 * s / 3 * (9 + 3 + 1) * s * s;
        expectClosedAtVolume(
            leaf, frustum, "coaxial circles at " + rawValue(q.quality), q.quality, q.tolerance + 0.002);
    }
}

TEST_F(LoftMeshTest, BooleansOfLoftsCappedOnOnePlaneAreSealedAtTheirVolumes) {
    const int top = horizontalPlane(design, 40);
    const auto leaf = [&](Eigen::Vector2d bottomCentre, double bottom, Eigen::Vector2d topCentre, double radius,
                          MeshQuality quality) {
        const auto body =
            LoftedBody::create(Uuid(), "Loft", circle(0, bottomCentre, bottom), circle(top, topCentre, radius));
        return std::make_shared<const SDFLoftedPolygon>(*body, *design, quality, 0);
    };
    for (const auto& q : kQualities) {
        if (q.quality == MeshQuality::ultra) continue;
        const std::string at = std::string(" at ") + rawValue(q.quality);
        // An eccentric reducer: the lofted outer minus the lofted inner,
        // both from z = 0 to 40. The inner loft lies inside the outer one,
        // so the difference holds their volumes' difference. At preview
        // its walls are 1 to 1.5 cells thick and both caps and their rims
        // lie on grid planes and through grid points: the first grid folds
        // there, and the body is meshed again on a finer one.
        const auto outer = leaf({0, 0}, 20, {8, 0}, 10, q.quality);
        const auto inner = leaf({0, 0}, 17, {8, 0}, 8, q.quality);
        expectClosedAtVolume(SDFDifference(outer, inner), ruledVolume(*outer) - ruledVolume(*inner), "reducer" + at,
                             q.quality, q.tolerance);
        // Two ducts from z = 0 to 40, side by side at the bottom and one
        // inside the other at the top: the union holds what the second adds
        // to the first, integrated over its sections.
        const auto left = leaf({0, 0}, 10, {10, 0}, 8, q.quality);
        const auto right = leaf({25, 0}, 10, {12, 0}, 8, q.quality);
        const SDFUnion ducts(left, right);
        expectClosedAtVolume(ducts, integratedVolume(ducts, 0.25f), "ducts" + at, q.quality, q.tolerance);
    }
}
