/*
 * Checks the text parts of a 3MF package in memory, without writing a file. Most tests pass
 * entries to buildModelXML and compare the result whole or search it for exact fragments, so
 * spacing, attribute order and numbering are all part of what is fixed here. Coordinates are
 * tested apart, by reading each text back and comparing bits, and by comparing digits with the
 * standard library's. The last tests weld a cube with separate face corners through coalescedMesh
 * and check that it closes by vertex index.
 */
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "Design/Export/ThreeMFExporter.hpp"
#include "ExportFixtures.hpp"

using namespace brenmoor;
using namespace brenmoor::exporttest;

// Compares every byte, including the newline after the closing tag. The single object takes id 1,
// so the material group gets the next free id, 2.
TEST(ThreeMFModel, OneColouredTriangleGivesTheExactModelText) {
    auto xml = ThreeMFExporter::buildModelXML({entry("A", triangleMesh(), colour(1, 0, 0))});
    const std::string expected = R"XML(<?xml version="1.0" encoding="UTF-8"?>
<model unit="millimeter" xml:lang="en-US"
       xmlns="http://schemas.microsoft.com/3dmanufacturing/core/2015/02">
  <resources>
    <basematerials id="2">
      <base name="A" displaycolor="#FF0000" />
    </basematerials>
    <object id="1" type="model" name="A" pid="2" pindex="0">
      <mesh>
        <vertices>
          <vertex x="0.0" y="0.0" z="0.0" />
          <vertex x="1.0" y="0.0" z="0.0" />
          <vertex x="0.0" y="1.0" z="0.0" />
        </vertices>
        <triangles>
          <triangle v1="0" v2="1" v3="2" />
        </triangles>
      </mesh>
    </object>
  </resources>
  <build>
    <item objectid="1" />
  </build>
</model>
)XML";
    EXPECT_EQ(xml, expected);
}

// With no entries the resources and build elements are still written, as empty pairs of tags, and
// no material group appears.
TEST(ThreeMFModel, NoEntriesGiveEmptyResourcesAndBuild) {
    EXPECT_EQ(ThreeMFExporter::buildModelXML({}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<model unit=\"millimeter\" xml:lang=\"en-US\"\n"
              "       xmlns=\"http://schemas.microsoft.com/3dmanufacturing/core/2015/02\">\n  <resources>\n"
              "  </resources>\n  <build>\n  </build>\n</model>\n");
}

// The four bodies take ids 1 to 4, which leaves 5 for the material group. A body's pindex is its
// colour's position in that group: R2 shares index 0 with R1, while Plain has no colour and so
// neither pid nor pindex.
TEST(ThreeMFModel, EachDistinctColourGetsOneMaterialNamedAfterItsFirstBody) {
    auto xml = ThreeMFExporter::buildModelXML({
        entry("R1", tetrahedron(), kRed),
        entry("B", tetrahedron(2), kBlue),
        entry("R2", tetrahedron(4), kRed),
        entry("Plain", tetrahedron(6)),
    });
    EXPECT_EQ(countOf(xml, "<base "), 2u);
    EXPECT_NE(xml.find("<basematerials id=\"5\">\n      <base name=\"R1\" displaycolor=\"#FF0000\" />\n"
                       "      <base name=\"B\" displaycolor=\"#0000FF\" />\n    </basematerials>"),
              std::string::npos);
    EXPECT_NE(xml.find("<object id=\"1\" type=\"model\" name=\"R1\" pid=\"5\" pindex=\"0\">"), std::string::npos);
    EXPECT_NE(xml.find("<object id=\"2\" type=\"model\" name=\"B\" pid=\"5\" pindex=\"1\">"), std::string::npos);
    EXPECT_NE(xml.find("<object id=\"3\" type=\"model\" name=\"R2\" pid=\"5\" pindex=\"0\">"), std::string::npos);
    EXPECT_NE(xml.find("<object id=\"4\" type=\"model\" name=\"Plain\">"), std::string::npos);
    EXPECT_EQ(countOf(xml, "pid="), 3u);
    EXPECT_NE(xml.find("<item objectid=\"4\" />\n  </build>"), std::string::npos);
}

// Each channel is scaled by 255 and rounded: 0.2 gives 51 (33), 0.45 gives 114.75, so 115 (73),
// 0.9 gives 230 (E6), and alpha 0.5 gives 127.5, so 128 (80). Opaque colours, as in the tests
// above, have six digits and no alpha.
TEST(ThreeMFModel, TranslucentColourKeepsItsAlphaDigits) {
    auto xml = ThreeMFExporter::buildModelXML({entry("Glass", tetrahedron(), colour(0.2, 0.45, 0.9, 0.5))});
    EXPECT_NE(xml.find("displaycolor=\"#3373E680\""), std::string::npos) << xml;
}

TEST(ThreeMFModel, WithoutColoursThereIsNoMaterialGroup) {
    auto xml = ThreeMFExporter::buildModelXML({entry("A", tetrahedron()), entry("B", tetrahedron(2))});
    EXPECT_EQ(xml.find("basematerials"), std::string::npos);
    EXPECT_EQ(xml.find("pid"), std::string::npos);
    EXPECT_NE(xml.find("<resources>\n    <object id=\"1\" type=\"model\" name=\"A\">"), std::string::npos);
}

TEST(ThreeMFModel, NamesAreEscapedInObjectsAndMaterials) {
    // The apostrophe stays as it is, which is valid because the attributes are delimited by double
    // quotes.
    EXPECT_EQ(ThreeMFExporter::escapeXML("a&b<c>\"d'e"), "a&amp;b&lt;c&gt;&quot;d'e");
    // Text that already looks like an entity is escaped again, so a reader gets back the literal
    // name "Größe &amp;".
    EXPECT_EQ(ThreeMFExporter::escapeXML("Größe &amp;"), "Größe &amp;amp;");
    auto xml = ThreeMFExporter::buildModelXML({entry("a&b<c>\"d'e", triangleMesh(), kRed)});
    EXPECT_NE(xml.find("<base name=\"a&amp;b&lt;c&gt;&quot;d'e\""), std::string::npos);
    EXPECT_NE(xml.find("name=\"a&amp;b&lt;c&gt;&quot;d'e\" pid=\"2\""), std::string::npos);
}

TEST(ThreeMFModel, IncompleteTrailingTripleAndEmptyMeshes) {
    ExtrudedMesh ragged = triangleMesh();
    // Five indices make one whole triple; the remaining 2, 1 must not become a triangle.
    ragged.indices = {0, 1, 2, 2, 1};
    auto xml = ThreeMFExporter::buildModelXML({entry("Ragged", ragged), entry("Empty", ExtrudedMesh{})});
    EXPECT_EQ(countOf(xml, "<triangle "), 1u);
    // At this level an empty mesh still gets an object and a build item, so object ids keep
    // matching entry positions. Leaving such bodies out is done by the interactive export.
    EXPECT_NE(xml.find("name=\"Empty\">\n      <mesh>\n        <vertices>\n        </vertices>\n"
                       "        <triangles>\n        </triangles>\n      </mesh>\n    </object>"),
              std::string::npos);
    EXPECT_NE(xml.find("<item objectid=\"2\" />"), std::string::npos);
}

// The vertices are 0 to 2, so index 3 is one past the end. Here that ends the process, whereas
// exportToFile reports such a mesh with a ThreeMFExportError; callers of buildModelXML must
// therefore pass indices that are in range.
TEST(ThreeMFModelDeathTest, ATriangleNamingAMissingVertexIsAFaultOfTheProgram) {
    ExtrudedMesh mesh = triangleMesh();
    mesh.indices = {0, 1, 3};
    EXPECT_DEATH(ThreeMFExporter::buildModelXML({entry("Past", mesh)}), "names a missing vertex");
}

TEST(ThreeMFModel, TrianglesThatNameAVertexTwiceAreLeftOut) {
    ExtrudedMesh mesh = tetrahedron();
    // The three middle triples repeat a vertex in each possible pair of places: 0 0 1, 1 3 3 and 2
    // 1 2. The first and last triples survive, in their original order.
    mesh.indices = {0, 2, 1, 0, 0, 1, 1, 3, 3, 2, 1, 2, 0, 1, 3};
    auto xml = ThreeMFExporter::buildModelXML({entry("T", mesh)});
    EXPECT_EQ(countOf(xml, "<triangle "), 2u);
    EXPECT_NE(xml.find("<triangle v1=\"0\" v2=\"2\" v3=\"1\" />\n          <triangle v1=\"0\" v2=\"1\" v3=\"3\" />"),
              std::string::npos)
        << xml;
}

TEST(ThreeMFModel, CoordinatesAreShortestRoundTripTexts) {
    ExtrudedMesh mesh;
    // The mesh has no triangles, yet its vertex is written. Negative zero keeps its sign, and
    // whole numbers get a trailing ".0".
    mesh.vertices = {{1, 2.5f, -0.0f}};
    auto xml = ThreeMFExporter::buildModelXML({entry("V", mesh)});
    EXPECT_NE(xml.find("<vertex x=\"1.0\" y=\"2.5\" z=\"-0.0\" />"), std::string::npos);

    // The exponent has at least two digits, and 16777216 is still written in full while 1e16 is
    // not. The smallest denormal is about 1.4e-45, but "1e-45" is enough to read back as the same
    // float.
    const std::vector<std::pair<float, std::string>> cases = {
        {10.0f, "10.0"},
        {0.1f, "0.1"},
        {-3.75f, "-3.75"},
        {123456.79f, "123456.79"},
        {16777216.0f, "16777216.0"},
        {1e-5f, "1e-05"},
        {1.5e-7f, "1.5e-07"},
        {1e16f, "1e+16"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(ThreeMFExporter::formatCoordinate(value), text) << text;

    std::mt19937 rng(42);
    std::uniform_int_distribution<std::uint32_t> bits;
    for (int i = 0; i < 2000; ++i) {
        // Random bit patterns reach every exponent and both signs, not just ordinary sizes;
        // patterns that are infinities or NaNs are skipped.
        float value = std::bit_cast<float>(bits(rng));
        if (!std::isfinite(value)) continue;
        auto text = ThreeMFExporter::formatCoordinate(value);
        float back = 0;
        auto result = std::from_chars(text.data(), text.data() + text.size(), back);
        // The parser must stop at the very end, or a text with trailing junk would pass.
        ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
        // Bits are compared because == would accept 0.0 for -0.0 and hide a lost sign.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value)) << text;
    }
}

namespace {

// The significant digits of a number text, without leading or trailing
// zeros ("0.00120" and "1.2e-03" both give "12").
std::string significantDigits(const std::string& text) {
    std::string digits;
    for (char c : text) {
        // Digits after the "e" belong to the exponent, not to the value's significant digits.
        if (c == 'e') break;
        // A zero counts only once another digit has been kept; signs and the decimal point are
        // dropped.
        if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits += c;
    }
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    return digits;
}

}  // namespace

// Where a model's vertices lie (micrometres to kilometres) the digits are
// found by scaling rather than from the library's text: they must still
// read back to the same float, be as few as any text that does, and be the
// same digits the standard library gives for it (the closest of the
// shortest), at the edges of that range and in it.
TEST(ThreeMFModel, CoordinatesOfModelSizesAreTheShortestClosestDigits) {
    // Includes the places where float spacing changes: 8388607.5 is the last value with a half
    // step before 2^23, and from 2^24 = 16777216 neighbouring floats are 2 apart.
    std::vector<float> values = {0.1f,       0.2f,        0.3f,        1e-3f,    1e-4f,   9.999999e-5f,
                                 1e-6f,      1e7f,        9999999.0f,  0.173f,   3.4e-5f, 8388607.5f,
                                 8388608.0f, 16777215.0f, 16777216.0f, 123.456f, 0.5f,    0.999999940f};
    // Below a power of two floats lie twice as close as above it, so the range of texts that read
    // back to it is lopsided. The power and both its neighbours are tested for that reason.
    for (int e = -22; e <= 24; ++e) {
        const float power = std::ldexp(1.0f, e);
        values.insert(values.end(), {power, std::nextafter(power, 0.0f), std::nextafter(power, 1e30f)});
    }
    // At a power of ten the digit count jumps: 1 needs one digit, but the float just below it
    // needs 0.99999994.
    for (int e = -7; e <= 7; ++e) {
        const float power = static_cast<float>(std::pow(10.0, e));
        values.insert(values.end(), {power, std::nextafter(power, 0.0f), std::nextafter(power, 1e30f)});
    }
    std::mt19937 rng(7);
    // Positive floats sort in the same order as their bits, so drawing bit patterns spreads the
    // samples over all magnitudes between the bounds instead of crowding them near 3e7.
    std::uniform_int_distribution<std::uint32_t> bits(
        std::bit_cast<std::uint32_t>(1e-7f), std::bit_cast<std::uint32_t>(3e7f));
    for (int i = 0; i < 20000; ++i) values.push_back(std::bit_cast<float>(bits(rng)));

    for (float magnitude : values) {
        for (float value : {magnitude, -magnitude}) {
            const std::string text = ThreeMFExporter::formatCoordinate(value);
            float back = 0;
            const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
            ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value)) << text;
            char shortest[32];
            // Without a precision, to_chars gives the shortest text that reads back, and the
            // closest one among equals. Only the digits are compared, as the layouts differ:
            // "10.0" and "1e+01" both reduce to "1".
            const auto end = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
            ASSERT_EQ(significantDigits(text), significantDigits(std::string(shortest, end.ptr))) << text;
        }
    }
}

// Neither part ends with a newline, unlike the model text. The relationship's target must match
// the name of the model part in the archive, and its extension the "model" default declared in the
// content types.
TEST(ThreeMFModel, FixedPackageParts) {
    EXPECT_EQ(
        ThreeMFExporter::buildContentTypesXML(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
        "  <Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\" />\n"
        "  <Default Extension=\"model\" ContentType=\"application/vnd.ms-package.3dmanufacturing-3dmodel+xml\" />\n"
        "</Types>");
    EXPECT_EQ(ThreeMFExporter::buildRelsXML(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
              "  <Relationship Target=\"/3D/3dmodel.model\" Id=\"rel0\"\n"
              "                Type=\"http://schemas.microsoft.com/3dmanufacturing/2013/01/3dmodel\" />\n"
              "</Relationships>");
}

namespace {

// A unit cube with its own four vertices per face, as exact meshers give
// creases: closed by position, open by vertex index.
ExtrudedMesh cubeWithFaceVertices() {
    const Eigen::Vector3f corner[8] = {
        {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    // Each face lists its corners counter-clockwise seen from outside, so neighbouring faces run
    // along a shared edge in opposite directions. Changing one face's order would break
    // closedByIndex even after welding.
    const int faces[6][4] = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {2, 3, 7, 6}, {1, 2, 6, 5}, {3, 0, 4, 7}};
    ExtrudedMesh mesh;
    for (const auto& face : faces) {
        auto base = static_cast<std::uint32_t>(mesh.vertices.size());
        for (int k : face) mesh.vertices.push_back(corner[k]);
        // Splits the face along the diagonal from its first to its third corner, which the two
        // triangles cross in opposite directions. The second face, with base 4, gives 4, 5, 6 and
        // 4, 6, 7.
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
    return mesh;
}

// Every directed edge appears once and its reverse once: closed and
// consistently wound by vertex index.
bool closedByIndex(const ExtrudedMesh& mesh) {
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> directed;
    // Written as t + 2 < size so that an incomplete last triple is skipped and an empty list
    // cannot underflow; a mesh without triangles counts as closed.
    for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
        for (int e = 0; e < 3; ++e) ++directed[{mesh.indices[t + e], mesh.indices[t + (e + 1) % 3]}];
    }
    for (const auto& [edge, count] : directed) {
        auto reverse = directed.find({edge.second, edge.first});
        if (count != 1 || reverse == directed.end() || reverse->second != 1) return false;
    }
    return true;
}

}  // namespace

TEST(ThreeMFModel, EachPositionIsWrittenOnceSoSeamsCloseByIndex) {
    ExtrudedMesh cube = cubeWithFaceVertices();
    // Confirms that the fixture starts open: its 24 vertices are unshared between faces, so an
    // outer edge of a face has no reverse by index.
    ASSERT_FALSE(closedByIndex(cube));
    ExtrudedMesh written = ThreeMFExporter::coalescedMesh(cube);
    EXPECT_EQ(written.vertices.size(), 8u);
    EXPECT_EQ(written.indices.size(), cube.indices.size());
    EXPECT_TRUE(closedByIndex(written));
    // Each corner must keep its position in the same slot, which shows that welding changed
    // neither the order nor the winding of the triangles.
    for (std::size_t i = 0; i < cube.indices.size(); ++i) {
        EXPECT_EQ(written.vertices[written.indices[i]], cube.vertices[cube.indices[i]]);
    }
    auto xml = ThreeMFExporter::buildModelXML({entry("Cube", cube)});
    EXPECT_EQ(countOf(xml, "<vertex "), 8u);
    EXPECT_EQ(countOf(xml, "<triangle "), 12u);
}

TEST(ThreeMFModel, CoalescingTreatsSignedZerosAsOnePositionAndKeepsDistinctOnes) {
    ExtrudedMesh mesh;
    // Vertex 3 equals vertex 0 apart from the sign of zero, and vertex 5 repeats vertex 2, so both
    // merge. Vertex 4 is only 1e-7 away from vertex 1 but stays apart, as welding has no
    // tolerance; it becomes number 3, and the second triangle 3, 4, 5 turns into 0, 3, 2.
    mesh.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-0.0f, 0, 0}, {1, 0, 1e-7f}, {0, 1, 0}};
    mesh.indices = {0, 1, 2, 3, 4, 5, 0};  // a trailing incomplete triple is dropped
    ExtrudedMesh written = ThreeMFExporter::coalescedMesh(mesh);
    EXPECT_EQ(written.vertices.size(), 4u);
    EXPECT_EQ(written.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 3, 2}));
    EXPECT_TRUE(written.normals.empty());
}
