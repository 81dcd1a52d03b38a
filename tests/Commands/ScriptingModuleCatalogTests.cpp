#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "Commands/ConstraintCommandCatalog.hpp"
#include "Design/Constraints/ConstraintRegistry.hpp"
#include "PythonScriptSupport.hpp"

using namespace brenmoor;

namespace {

// The scripting module checks constraint calls at the call site against its
// own table of the program's constraints, and names the removed aliases
// itself. Both tables repeat the program's: they must say the same. They are
// read once for both tests, starting Python being the slow part.
const nlohmann::json& moduleTables() {
    static const nlohmann::json tables = [] {
        const auto run = PythonScriptSupport::runScript(
            "import json\n"
            "from brenmoorcad import _cad\n"
            "print(json.dumps({'constraints': {k: [p for p, _ in v] for k, v in _cad._CONSTRAINTS.items()},\n"
            "                  'removed': _cad._REMOVED_CONSTRAINTS}))");
        EXPECT_EQ(run.status, 0) << run.errors;
        return nlohmann::json::parse(run.output, nullptr, false);
    }();
    return tables;
}

TEST(ScriptingModuleCatalogTest, ModuleConstraintsAreTheRegistrysWithTheirParameters) {
    if (!PythonScriptSupport::hasPython()) GTEST_SKIP() << "python3 is not installed";
    const auto& module = moduleTables().at("constraints");
    // The tangent-point functions make points in the script; the module has
    // them as functions of their own, not as constraint calls.
    const std::set<std::string> pointFunctions{"circletangentline", "ellipsetangentline"};
    std::set<std::string> registryNames;
    for (const auto& entry : ConstraintRegistry::shared().allConstraints()) {
        if (pointFunctions.contains(entry.name)) continue;
        registryNames.insert(entry.name);
        ASSERT_TRUE(module.contains(entry.name)) << entry.name;
        std::vector<std::string> parameters;
        for (const auto& parameter : entry.parameters) parameters.push_back(parameter.name);
        EXPECT_EQ(module.at(entry.name).get<std::vector<std::string>>(), parameters) << entry.name;
    }
    for (const auto& [name, parameters] : module.items()) EXPECT_TRUE(registryNames.contains(name)) << name;
}

TEST(ScriptingModuleCatalogTest, ModuleNamesTheRemovedAliasesOfTheCommandLayer) {
    if (!PythonScriptSupport::hasPython()) GTEST_SKIP() << "python3 is not installed";
    const auto& removed = moduleTables().at("removed");
    EXPECT_EQ(removed.size(), 7u);
    for (const auto& [alias, replacement] : removed.items()) {
        EXPECT_EQ(ConstraintCommandCatalog::removedAliasReplacement(alias), replacement.get<std::string>()) << alias;
    }
}

}  // namespace
