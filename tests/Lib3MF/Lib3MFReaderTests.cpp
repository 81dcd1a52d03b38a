/*
 * Exports meshes to 3MF packages and reads them back through lib3mf in strict mode, comparing
 * names, coordinates, indices, materials and build items with what went in. Each test fills a list
 * of entries, exports it into the fixture's folder and hands the path to one reading helper, which
 * copies what the tests need out of lib3mf into plain structs before it releases the model. The
 * helper reports trouble through fatal assertions, which leave only the helper itself, so each
 * test checks for a fatal failure before it looks at the result.
 */
#include <gtest/gtest.h>

#include <Model/COM/NMR_DLLInterfaces.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Design/Export/ThreeMFExporter.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;

namespace {

// What lib3mf sees of one mesh object.
struct ReadObject {
    std::string name;
    // Stays empty unless the default property is a base material, which tells an object without a
    // material from one that uses index 0.
    std::optional<std::uint32_t> materialIndex;  // pindex of the object's base material
    std::uint32_t vertexCount = 0;
    std::uint32_t triangleCount = 0;
    std::vector<NMR::MODELMESHVERTEX> vertices;
    std::vector<NMR::MODELMESHTRIANGLE> triangles;
};

struct ReadModel {
    // lib3mf gives resources ids of its own, so objects are kept in reading
    // order with the ids the build items refer to.
    std::vector<ReadObject> objects;
    std::vector<std::uint32_t> objectIds;
    std::vector<std::uint32_t> buildItems;
    std::vector<std::vector<std::uint32_t>> colours;  // per material group, RGBA packed
};

// The instance has to be the object the failed call was made on, as lib3mf keeps its last error
// per object. The message starts as null and is replaced by an empty text if it stays so.
std::string lastError(NMR::PLib3MFBase* instance) {
    DWORD code = 0;
    LPCSTR message = nullptr;
    NMR::lib3mf_getlasterror(instance, &code, &message);
    return "lib3mf error " + std::to_string(code) + ": " + (message ? message : "");
}

// ASSERT_EQ returns from the enclosing function without a value, so this works only in functions
// returning void. The error text is fetched only when the call has failed.
#define CHECK_LIB3MF(call, instance) ASSERT_EQ((call), 0) << lastError(instance)

// Fills an output parameter instead of returning the model because the fatal assertions need a
// void function. After a fatal failure the output may be partly filled.
void readPackage(const std::filesystem::path& path, ReadModel& out) {
    NMR::PLib3MFModel* model = nullptr;
    ASSERT_EQ(NMR::lib3mf_createmodel(&model), 0);
    NMR::PLib3MFModelReader* reader = nullptr;
    CHECK_LIB3MF(NMR::lib3mf_model_queryreader(model, "3mf", &reader), model);
    // Strict mode has to be set before the file is read to have any effect on the reading.
    NMR::lib3mf_reader_setstrictmodeactive(reader, true);
    CHECK_LIB3MF(NMR::lib3mf_reader_readfromfileutf8(reader, path.c_str()), reader);
    DWORD warnings = 0;
    NMR::lib3mf_reader_getwarningcount(reader, &warnings);
    EXPECT_EQ(warnings, 0u);
    NMR::lib3mf_release(reader);

    NMR::PLib3MFModelResourceIterator* meshes = nullptr;
    CHECK_LIB3MF(NMR::lib3mf_model_getmeshobjects(model, &meshes), model);
    // Shared by all three iterator loops. An iterator starts before its first element, so each
    // loop moves on before it asks for the current one, and an empty collection runs no pass at
    // all.
    BOOL hasNext = false;
    while (NMR::lib3mf_resourceiterator_movenext(meshes, &hasNext) == 0 && hasNext) {
        NMR::PLib3MFModelResource* mesh = nullptr;
        CHECK_LIB3MF(NMR::lib3mf_resourceiterator_getcurrent(meshes, &mesh), meshes);
        DWORD id = 0;
        NMR::lib3mf_resource_getresourceid(mesh, &id);
        ReadObject object;
        NMR::lib3mf_meshobject_getvertexcount(mesh, &object.vertexCount);
        NMR::lib3mf_meshobject_gettrianglecount(mesh, &object.triangleCount);
        for (DWORD i = 0; i < object.vertexCount; ++i) {
            NMR::MODELMESHVERTEX v{};
            NMR::lib3mf_meshobject_getvertex(mesh, i, &v);
            object.vertices.push_back(v);
        }
        for (DWORD i = 0; i < object.triangleCount; ++i) {
            NMR::MODELMESHTRIANGLE t{};
            NMR::lib3mf_meshobject_gettriangle(mesh, i, &t);
            object.triangles.push_back(t);
        }
        ULONG needed = 0;
        // The first call passes no buffer and only asks for the length. The string gets one more
        // character for the terminator, and the assignment through c_str() drops the padding
        // again.
        NMR::lib3mf_object_getnameutf8(mesh, nullptr, 0, &needed);
        std::string name(needed + 1, '\0');
        NMR::lib3mf_object_getnameutf8(mesh, name.data(), static_cast<ULONG>(name.size()), &needed);
        object.name = name.c_str();
        NMR::PLib3MFDefaultPropertyHandler* properties = nullptr;
        // Any call that fails, or a property of another type, leaves materialIndex empty. Only the
        // index is kept; the group's id is read because the call returns both.
        if (NMR::lib3mf_object_createdefaultpropertyhandler(mesh, &properties) == 0) {
            NMR::eModelPropertyType type{};
            DWORD group = 0, index = 0;
            if (NMR::lib3mf_defaultpropertyhandler_getpropertytype(properties, &type) == 0 &&
                type == NMR::MODELPROPERTYTYPE_BASEMATERIALS &&
                NMR::lib3mf_defaultpropertyhandler_getbasematerial(properties, &group, &index) == 0) {
                object.materialIndex = index;
            }
            NMR::lib3mf_release(properties);
        }
        out.objects.push_back(object);
        // Pushed together with the object, so that objectIds[i] always belongs to objects[i] and
        // the list can be compared with the build items.
        out.objectIds.push_back(id);
        NMR::lib3mf_release(mesh);
    }
    NMR::lib3mf_release(meshes);

    NMR::PLib3MFModelBuildItemIterator* items = nullptr;
    CHECK_LIB3MF(NMR::lib3mf_model_getbuilditems(model, &items), model);
    while (NMR::lib3mf_builditemiterator_movenext(items, &hasNext) == 0 && hasNext) {
        NMR::PLib3MFModelBuildItem* item = nullptr;
        NMR::lib3mf_builditemiterator_getcurrent(items, &item);
        DWORD objectId = 0;
        NMR::lib3mf_builditem_getobjectresourceid(item, &objectId);
        out.buildItems.push_back(objectId);
        NMR::lib3mf_release(item);
    }
    NMR::lib3mf_release(items);

    NMR::PLib3MFModelResourceIterator* groups = nullptr;
    CHECK_LIB3MF(NMR::lib3mf_model_getbasematerials(model, &groups), model);
    while (NMR::lib3mf_resourceiterator_movenext(groups, &hasNext) == 0 && hasNext) {
        NMR::PLib3MFModelResource* group = nullptr;
        NMR::lib3mf_resourceiterator_getcurrent(groups, &group);
        DWORD count = 0;
        NMR::lib3mf_basematerial_getcount(group, &count);
        std::vector<std::uint32_t> colours;
        for (DWORD i = 0; i < count; ++i) {
            BYTE r = 0, g = 0, b = 0, a = 0;
            NMR::lib3mf_basematerial_getdisplaycolor(group, i, &r, &g, &b, &a);
            // The channels are widened first, since a BYTE would be promoted to a signed int,
            // which 255 << 24 overflows. Red 255, green 0, blue 0, alpha 255 packs to 0xFF0000FF.
            colours.push_back(std::uint32_t(r) << 24 | std::uint32_t(g) << 16 | std::uint32_t(b) << 8 | a);
        }
        out.colours.push_back(colours);
        NMR::lib3mf_release(group);
    }
    NMR::lib3mf_release(groups);
    NMR::lib3mf_release(model);
}

// A closed mesh of four vertices and four triangles, shifted along x by the offset. Each edge runs
// once in each direction, such as 1 to 0 in the first triangle and 0 to 1 in the second. Values
// like 0.1f and -3e-5f have no short exact decimal form, so they test how the coordinates are
// written as text.
ExtrudedMesh tetrahedron(float offset) {
    ExtrudedMesh mesh;
    mesh.vertices = {{offset, 0, 0}, {offset + 1.25f, 0, 0}, {offset, 0.1f, 0}, {offset, 0, -3e-5f}};
    mesh.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    return mesh;
}

class Lib3MFReaderTest : public TempFolderTest {};

}  // namespace

TEST_F(Lib3MFReaderTest, ReadsObjectsMeshesMaterialsAndBuildItems) {
    std::vector<MeshExportEntry> entries(4);
    entries[0].name = "Red";
    entries[0].mesh = tetrahedron(0);
    entries[0].color = BodyAppearance(1, 0, 0, 1, BodyFinish::glossy);
    // Holds the five characters that XML escapes, which must come back as they were.
    entries[1].name = "a&b<c>\"d'e";
    entries[1].mesh = tetrahedron(5);
    entries[1].color = BodyAppearance(0, 0, 1, 0.5, BodyFinish::matte);
    entries[2].name = "Plain";
    entries[2].mesh.vertices = {{0, 0, 7}, {1, 0, 7}, {0, 1, 7}};
    entries[2].mesh.indices = {0, 1, 2};
    entries[3].name = "Empty";  // an object without vertices or triangles
    auto path = folder_ / "model.3mf";
    ThreeMFExporter::exportToFile(entries, path);

    ReadModel model;
    readPackage(path, model);
    if (HasFatalFailure()) return;

    // Fatal, because the loop below indexes four objects.
    ASSERT_EQ(model.objects.size(), 4u);
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> counts = {{4, 4}, {4, 4}, {3, 1}, {0, 0}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& object = model.objects[i];
        const auto& mesh = entries[i].mesh;
        EXPECT_EQ(object.name, entries[i].name);
        EXPECT_EQ(object.vertexCount, counts[i].first) << object.name;
        EXPECT_EQ(object.triangleCount, counts[i].second) << object.name;
        for (std::size_t v = 0; v < object.vertices.size(); ++v) {
            for (int k = 0; k < 3; ++k) {
                // Compared exactly, without a tolerance: the text in the package has to give back
                // the same float.
                EXPECT_EQ(object.vertices[v].m_fPosition[k], mesh.vertices[v][k]);
            }
        }
        for (std::size_t t = 0; t < object.triangles.size(); ++t) {
            for (int k = 0; k < 3; ++k) {
                EXPECT_EQ(object.triangles[t].m_nIndices[k], mesh.indices[3 * t + k]);
            }
        }
    }
    // Every object is built once, in the order of the objects; both lists hold lib3mf's own ids.
    EXPECT_EQ(model.buildItems, model.objectIds);
    EXPECT_EQ(model.objects[0].materialIndex, 0u);
    EXPECT_EQ(model.objects[1].materialIndex, 1u);
    EXPECT_FALSE(model.objects[2].materialIndex.has_value());
    ASSERT_EQ(model.colours.size(), 1u);
    // The two entries with a colour share one group, and the others add nothing to it. An alpha of
    // 0.5 is 127.5 of 255 and is expected as 128, or 0x80.
    EXPECT_EQ(model.colours[0], (std::vector<std::uint32_t>{0xFF0000FFu, 0x0000FF80u}));
}

TEST_F(Lib3MFReaderTest, TrianglesThatNameAVertexTwiceDoNotSpoilTheFile) {
    // The reader refuses a whole file for one such triangle; they have no area
    // and are left out.
    std::vector<MeshExportEntry> entries(1);
    entries[0].name = "Seamed";
    entries[0].mesh = tetrahedron(0);
    // One triangle repeats its first corner at once, the other has the same corner first and last.
    // Of the six triangles now in the mesh, the four of the tetrahedron must remain.
    entries[0].mesh.indices.insert(entries[0].mesh.indices.end(), {1, 1, 2, 3, 0, 3});
    auto path = folder_ / "seamed.3mf";
    ThreeMFExporter::exportToFile(entries, path);

    ReadModel model;
    readPackage(path, model);
    if (HasFatalFailure()) return;
    ASSERT_EQ(model.objects.size(), 1u);
    EXPECT_EQ(model.objects[0].vertexCount, 4u);
    EXPECT_EQ(model.objects[0].triangleCount, 4u);
}

TEST_F(Lib3MFReaderTest, APackageWrittenInPiecesOnSeveralThreadsReadsBackBitForBit) {
    // Random coordinates of every magnitude over some 60,000 lines of model
    // text: several pieces deflated apart, joined into one stream.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1, 1);
    std::uniform_int_distribution<int> exponent(-40, 19);  // lib3mf refuses coordinates past about 1e9
    std::vector<MeshExportEntry> entries(1);
    entries[0].name = "Scatter";
    auto& mesh = entries[0].mesh;
    for (int i = 0; i < 30000; ++i) {
        // The compiler may evaluate these arguments in any order, so the coordinates can differ
        // between compilers. The test still holds, as it compares with this same mesh.
        mesh.vertices.emplace_back(std::ldexp(unit(random), exponent(random)), unit(random) * 1000,
                                   std::ldexp(unit(random), exponent(random)));
    }
    // A strip of 29,998 overlapping triangles, none of which names a vertex twice.
    for (std::uint32_t i = 0; i + 2 < 30000; i += 1) mesh.indices.insert(mesh.indices.end(), {i, i + 1, i + 2});
    auto path = folder_ / "scatter.3mf";
    ThreeMFExporter::exportToFile(entries, path, {4});

    ReadModel model;
    readPackage(path, model);
    if (HasFatalFailure()) return;
    ASSERT_EQ(model.objects.size(), 1u);
    const auto& object = model.objects[0];
    ASSERT_EQ(object.vertices.size(), mesh.vertices.size());
    EXPECT_EQ(object.triangleCount, mesh.triangleCount());
    for (std::size_t v = 0; v < object.vertices.size(); ++v) {
        // Comparing bytes also tells -0 from 0, which == does not. The assertion is fatal so that
        // a broken file reports its first bad vertex and not thousands.
        ASSERT_EQ(std::memcmp(object.vertices[v].m_fPosition, mesh.vertices[v].data(), 3 * sizeof(float)), 0)
            << "vertex " << v;
    }
}

TEST_F(Lib3MFReaderTest, CoordinatesAtTheExportLimitReadBack) {
    // The writer refuses anything beyond its limit; the limit itself must be
    // what this reader still accepts in strict mode.
    std::vector<MeshExportEntry> entries(1);
    entries[0].name = "Far";
    entries[0].mesh = tetrahedron(0);
    entries[0].mesh.vertices[1].x() = ThreeMFExporter::maximumCoordinate;
    entries[0].mesh.vertices[2].y() = -ThreeMFExporter::maximumCoordinate;
    auto path = folder_ / "far.3mf";
    ThreeMFExporter::exportToFile(entries, path);

    ReadModel model;
    readPackage(path, model);
    if (HasFatalFailure()) return;
    ASSERT_EQ(model.objects.size(), 1u);
    // Written as literals, so a changed export limit fails here too.
    EXPECT_EQ(model.objects[0].vertices[1].m_fPosition[0], 1e9f);
    EXPECT_EQ(model.objects[0].vertices[2].m_fPosition[1], -1e9f);
}
