/*
 * Checks how a Python file is sorted into factory module, fixed component instance or plain
 * helper. Each test writes its text into a temporary folder and has the service classify it with
 * the project's own Python sources. The result is a variant, so a test first asserts which
 * alternative it holds and then reads the fields of that one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "Commands/ComponentFactoring.hpp"
#include "Commands/PythonRunner.hpp"
#include "ComponentLibrary/ComponentLibraryCatalogError.hpp"
#include "ComponentLibrary/StandaloneComponentInsertService.hpp"
#include "LibraryTestSupport.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace Insert = StandaloneComponentInsertService;

namespace {

class StandaloneInsertTest : public TempFolderTest {
protected:
    // The base set-up runs before the check for an interpreter, so the skip comes only after the
    // folder is prepared; without python3 no test body runs.
    void SetUp() override {
        TempFolderTest::SetUp();
        if (!PythonRunner::findPython3()) GTEST_SKIP() << "python3 is not installed";
    }
    Insert::Classification classifyText(const std::string& name, const std::string& text) {
        writeLibraryFile(folder_ / name, text);
        return Insert::classify(folder_ / name, sourcePythonFolder());
    }
};

}  // namespace

TEST_F(StandaloneInsertTest, FactoriesComeFirstThenComponentBlocksThenHelpers) {
    // This text qualifies both as a factory module and as a component file, so getting a
    // FactoryModule proves that factories win.
    const std::string factoryAndBlock = "from brenmoorcad import *\n\ndef peg(cad, height=10):\n    pass\n\n" +
                                        ComponentFactoring::blankComponentFile("Bracket");
    const auto factory = classifyText("pegs.py", factoryAndBlock);
    ASSERT_TRUE(std::holds_alternative<Insert::FactoryModule>(factory));
    EXPECT_EQ(std::get<Insert::FactoryModule>(factory).module.libraryName, "local");
    EXPECT_EQ(std::get<Insert::FactoryModule>(factory).module.factories.at(0).name, "peg");

    const auto fixed = classifyText("bracket.py", ComponentFactoring::blankComponentFile("Bracket"));
    ASSERT_TRUE(std::holds_alternative<Insert::FixedInstance>(fixed));
    EXPECT_EQ(std::get<Insert::FixedInstance>(fixed).componentName, "Bracket");

    const auto helper = classifyText("helper.py", "WIDTH = 3\n");
    ASSERT_TRUE(std::holds_alternative<Insert::PlainHelper>(helper));
    EXPECT_EQ(std::get<Insert::PlainHelper>(helper).reason, "no factory function and no component block");

    // A block with a call after its exports is no component file; the analyser says why.
    const auto broken =
        classifyText("broken.py", ComponentFactoring::blankComponentFile("Bracket") + "    cad.point(0, 0, 0)\n");
    // Only the presence of a reason is checked, because its wording comes from the analyser.
    ASSERT_TRUE(std::holds_alternative<Insert::PlainHelper>(broken));
    EXPECT_FALSE(std::get<Insert::PlainHelper>(broken).reason.empty());
}

TEST_F(StandaloneInsertTest, AFileThatCannotBeReadIsTheScansError) {
    // The file is never written, so classify must throw instead of falling back to PlainHelper.
    EXPECT_THROW(Insert::classify(folder_ / "missing.py", sourcePythonFolder()), ComponentLibraryCatalogError);
}
