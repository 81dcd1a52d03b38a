/*
 * Compares the standard library in the source tree with a fixed table of its modules, factories,
 * parameters and defaults. Discovery lists the modules, scanning reads each one through Python,
 * and vendoring copies one part with its helper into a temporary folder. A change to a library
 * module's name, parameters, defaults or version has to be matched here.
 */
#include <gtest/gtest.h>

#include "ComponentLibrary/ComponentLibraryCatalog.hpp"
#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "LibraryTestSupport.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// The source tree holds the standard library as "Library", as the resource
// folder does beside the executable.
const fs::path standardResources = BRENMOOR_SOURCE_DIR;

// One row describes one module and its single factory. The defaults are pairs of parameter name
// and value text, in declaration order, and choiceParameter names the one parameter that offers a
// list of choices.
struct ExpectedFactory {
    std::string module;
    std::string factory;
    std::vector<std::pair<std::string, std::string>> defaults;
    std::string choiceParameter;
};

// Defaults are compared as text, so "10.0" and "10" differ, and teeth stays "12" without a decimal
// point.
const std::vector<ExpectedFactory> standardFactories = {
    {"hex_standoff",
     "hex_standoff",
     {{"across_flats", "5.5"}, {"length", "10.0"}, {"hole_diameter", "3.0"}},
     "across_flats"},
    {"hinge",
     "hinge",
     {{"length", "30.0"},
      {"leaf_width", "15.0"},
      {"thickness", "2.0"},
      {"knuckle_diameter", "6.0"},
      {"pin_diameter", "2.5"}},
     "pin_diameter"},
    {"l_bracket",
     "l_bracket",
     {{"width", "20.0"}, {"base_length", "30.0"}, {"upright_height", "20.0"}, {"thickness", "3.0"}},
     "thickness"},
    {"screw_boss",
     "screw_boss",
     {{"outer_diameter", "8.0"}, {"hole_diameter", "2.5"}, {"height", "10.0"}},
     "hole_diameter"},
    {"spur_gear", "spur_gear", {{"teeth", "12"}, {"module", "2.0"}, {"thickness", "5.0"}, {"bore", "5.0"}}, "module"},
};

TEST(StandardLibrary, IsDiscoveredWithItsModulesInNameOrder) {
    // The first folder contributes no library here, so the only one found comes from the resources
    // folder.
    const auto libraries = ComponentLibraryCatalog::discoverLibraries(standardResources / "absent", standardResources);
    ASSERT_EQ(libraries.size(), 1u);
    EXPECT_EQ(libraries[0].name, "standard");
    EXPECT_TRUE(libraries[0].isStandard);
    std::vector<std::string> modules;
    for (const auto& url : libraries[0].moduleURLs) modules.push_back(url.stem().string());
    // The helper _shapes.py, which the copy test below expects, is not in this list: discovery
    // leaves it out.
    EXPECT_EQ(modules, (std::vector<std::string>{"hex_standoff", "hinge", "l_bracket", "screw_boss", "spur_gear"}));
}

TEST(StandardLibrary, EveryModuleScansWithItsFactoriesAndTheVersionTheHeaderWrites) {
    for (const auto& expected : standardFactories) {
        SCOPED_TRACE(expected.module);
        const auto path = standardResources / "Library" / (expected.module + ".py");
        const auto scanned = ComponentLibraryCatalog::scanModule(path, "standard", sourcePythonFolder());
        EXPECT_EQ(scanned.version, "1.0");
        // The version is read in two ways, by the Python scan and from the file's text, and both
        // must agree.
        EXPECT_EQ(LibraryVendoringService::libraryVersion(readLibraryFile(path)), scanned.version);
        EXPECT_TRUE(scanned.summary);
        ASSERT_EQ(scanned.factories.size(), 1u);
        const auto& factory = scanned.factories[0];
        EXPECT_EQ(factory.name, expected.factory);
        EXPECT_TRUE(factory.summary);
        // The sizes must match before the loop, since it indexes both lists with the same i.
        ASSERT_EQ(factory.parameters.size(), expected.defaults.size());
        for (std::size_t i = 0; i < expected.defaults.size(); ++i) {
            EXPECT_EQ(factory.parameters[i].name, expected.defaults[i].first);
            EXPECT_EQ(factory.parameters[i].defaultValue, expected.defaults[i].second);
            // Equality of two booleans checks both directions: in spur_gear, module must have
            // choices, while teeth, thickness and bore must have none.
            EXPECT_EQ(
                factory.parameters[i].choices.has_value(), factory.parameters[i].name == expected.choiceParameter);
        }
    }
}

class StandardLibraryCopyTest : public TempFolderTest {};

TEST_F(StandardLibraryCopyTest, APartIsCopiedWithItsSharedHelpers) {
    // Only screw_boss is asked for, yet two reports come back, the part first and then the helper
    // it needs.
    const auto reports =
        LibraryVendoringService::vendor("screw_boss", standardResources / "Library", "standard", folder_, false, true);
    EXPECT_EQ(
        reports, (std::vector<VendoredFileReport>{{"lib/standard/screw_boss.py", VendoredFileReport::Outcome::vendored},
                                                  {"lib/standard/_shapes.py", VendoredFileReport::Outcome::vendored}}));
    // Just the start of the header is compared, so whatever follows "vendored" may vary.
    EXPECT_TRUE(readLibraryFile(folder_ / "lib" / "standard" / "screw_boss.py")
                    .starts_with("# brenmoorcad-library: standard/screw_boss 1.0 (vendored "));
}

}  // namespace
