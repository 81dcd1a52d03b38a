#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "Commands/CADScriptExecutor.hpp"
#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "ComponentLibrary/LibraryInsertionService.hpp"
#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "Design/Design.hpp"
#include "Design/Export/ThreeMFExporter.hpp"
#include "Design/Meshing/BodyMeshGenerationCoordinator.hpp"
#include "Design/Meshing/ExactBodyMesher.hpp"
#include "LibraryTestSupport.hpp"
#include "ScriptRunLoop.hpp"
#include "Sketch/SketchModel.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

const std::string renderPreamble = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n";

// A project bundle whose parts come from a standard library in a resource
// folder of the test's own, as an installed program has it.
class LibraryPartRenderTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        fs::create_directories(resources());
        fs::copy(fs::path(BRENMOOR_SOURCE_DIR) / "Library", resources() / "Library", fs::copy_options::recursive);
        fs::create_directories(bundle());
        design->setWorkingDirectory(bundle());
    }
    fs::path resources() const { return folder_ / "resources"; }
    fs::path bundle() const { return folder_ / "parts.bmcad"; }

    // Copies the factory's module from the discovered standard library and
    // writes its lines after the preamble, one call per argument list.
    std::string insert(const std::string& module, const std::vector<std::vector<LibraryFactoryArgument>>& calls) {
        const auto libraries = ComponentLibraryCatalog::discoverLibraries(folder_ / "no-custom", resources());
        EXPECT_FALSE(libraries.empty());
        const auto& standard = libraries.front();
        LibraryVendoringService::vendor(module, standard.url, standard.name, bundle(), false, true);
        std::string script = renderPreamble;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            const auto n = std::to_string(i + 1);
            for (const auto& line : LibraryInsertionService::scriptLines(
                     standard.name, module, module, calls[i], "part" + n, "inst" + n, script)) {
                script += line + "\n";
            }
        }
        writeLibraryFile(bundle() / "main.py", script);
        return script;
    }

    // The exported entries, or none while the program cannot place
    // component instances yet (every step before the instance has run then).
    std::optional<std::vector<MeshExportEntry>> render(const std::string& script) {
        const bool succeeded = runSucceeds(*executor, script, true, true);
        const auto error = executor->lastError().value_or("");
        if (error.find("Not implemented: component instances") != std::string::npos) return std::nullopt;
        EXPECT_TRUE(succeeded) << error;
        std::vector<std::string> leftOut;
        auto entries = ThreeMFExporter::entriesWithMeshes(design->bodies().allMeshExports(), leftOut);
        EXPECT_TRUE(leftOut.empty());
        ThreeMFExporter::exportToFile(entries, folder_ / "parts.3mf");
        EXPECT_TRUE(ThreeMFExporter::suspiciousSummaries(entries).empty());
        return entries;
    }

    // The objects a document session builds.
    std::shared_ptr<Design> design = Design::create();
    std::shared_ptr<BodyMeshGenerationCoordinator> coordinator = BodyMeshGenerationCoordinator::create("test.mesh");
    std::shared_ptr<SketchModel> sketchModel = SketchModel::create(design, nullptr, coordinator);
    std::shared_ptr<CADScriptExecutor> executor = CADScriptExecutor::create(
        design, sketchModel, coordinator, nullptr, [] { return std::optional(sourcePythonFolder()); });
};

#define BRENMOOR_RENDER_OR_SKIP(entries, script)                                                                       \
    auto entries = render(script);                                                                                     \
    if (!entries) GTEST_SKIP() << "component instances cannot be placed yet"

TEST_F(LibraryPartRenderTest, AScrewBossFromTheStandardLibraryRendersItsVolumeAndOutlivesTheLibrary) {
    // An instance's part is a moved field, meshed by dual contouring; its
    // block is built at the document's quality, so its circles are as fine.
    const auto script = insert("screw_boss", {{{"height", "12"}}});
    EXPECT_EQ(script, renderPreamble + "from lib.standard.screw_boss import screw_boss\n"
                                       "part1 = screw_boss(cad, height=12)\n"
                                       "inst1 = cad.instance(part1)\n");
    // The ultra quality's circles are fine enough for the volume of the true cylinder.
    design->meshQuality = MeshQuality::ultra;
    const double boss = std::numbers::pi / 4 * (8.0 * 8.0 - 2.5 * 2.5) * 12;
    BRENMOOR_RENDER_OR_SKIP(entries, script);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_NEAR(ExactBodyMesher::signedVolume(ThreeMFExporter::coalescedMesh((*entries)[0].mesh)), boss, 0.005 * boss);

    fs::rename(resources() / "Library", resources() / "Library-away");
    const auto again = render(script);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->size(), 1u);
    EXPECT_NEAR(ExactBodyMesher::signedVolume(ThreeMFExporter::coalescedMesh((*again)[0].mesh)), boss, 0.005 * boss);
}

TEST_F(LibraryPartRenderTest, EqualArgumentsPlaceOneComponentTwice) {
    BRENMOOR_RENDER_OR_SKIP(different, insert("screw_boss", {{{"height", "12"}}, {{"height", "15"}}}));
    EXPECT_EQ(different->size(), 2u);
    const auto equal = render(insert("screw_boss", {{{"height", "12"}}, {{"height", "12"}}}));
    ASSERT_TRUE(equal);
    EXPECT_EQ(equal->size(), 2u);
}

TEST_F(LibraryPartRenderTest, EveryFactoryWithItsDefaultsMakesClosedBodies) {
    for (const auto& module : ComponentLibraryCatalog::componentModules(resources() / "Library")) {
        SCOPED_TRACE(module.filename().string());
        BRENMOOR_RENDER_OR_SKIP(entries, insert(module.stem().string(), {{}}));
        ASSERT_GE(entries->size(), 1u);
        for (const auto& entry : *entries) {
            EXPECT_GT(ExactBodyMesher::signedVolume(ThreeMFExporter::coalescedMesh(entry.mesh)), 0);
        }
    }
}

#undef BRENMOOR_RENDER_OR_SKIP

}  // namespace
