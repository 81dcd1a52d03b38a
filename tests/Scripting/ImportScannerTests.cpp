/*
 * Checks how the import lines of a script become module names, and how those names are followed to
 * files below a working directory. The fixture writes small module trees into a temporary folder,
 * scans a script against them and flattens the result to strings, so one comparison covers names,
 * paths, the vendored flag and the order found. The remaining tests cover names that try to leave
 * the folder and modules that cannot be read.
 */
#include <fstream>

#include "Commands/ImportScanner.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

class ImportScannerTest : public TempFolderTest {
protected:
    // The parent folders come first because an output stream does not create them. The stream is a
    // temporary, closed at the end of its statement, so the text is on file before a scan reads
    // it.
    void write(const fs::path& relative, const std::string& text) {
        fs::create_directories((folder_ / relative).parent_path());
        std::ofstream(folder_ / relative, std::ios::binary) << text;
    }
    // "name file vendored" per module, the file relative to the working directory.
    std::vector<std::string> scanned(const std::string& script, const std::string& work = "") {
        std::vector<std::string> out;
        for (const auto& module : ImportScanner::scan(script, folder_ / work)) {
            // The relative path is worked out from the text alone. A file found above the working
            // directory would show up as "../outside.py", so an escape is visible in the result.
            out.push_back(module.moduleName + " " + module.fileURL.lexically_relative(folder_ / work).string() +
                          (module.isVendored ? " vendored" : ""));
        }
        return out;
    }
};

using Names = std::vector<std::string>;

}  // namespace

TEST(ImportScanner, ModuleNamesOfImportLines) {
    // A plain import is cut at its first dot (os.path gives os) and empty list items are dropped.
    // After from, lib.standard.gears and .common stay whole while helpers.sub gives helpers. The
    // keyword needs a space after it, not a tab, and quoted text is not recognised, so an import
    // inside a string counts.
    struct Case {
        const char* text;
        Names names;
    } cases[] = {
        {"import numpy as np, helpers", {"numpy", "helpers"}},
        {"import os.path, , a.b as c", {"os", "a"}},
        {"from lib.standard.gears import Gear", {"lib.standard.gears"}},
        {"from .common import x", {".common"}},
        {"from . import common", {"."}},
        {"from brenmoorcad import *", {"brenmoorcad"}},
        {"    import helpers  # indented", {"helpers"}},
        {"x = 1  # import os", {}},
        {"# import os", {}},
        {"import\tos", {}},
        {"from ", {}},
        {"from\tos import path", {}},
        {"s = '''\nimport quoted\n'''", {"quoted"}},
        {"import a\r\nimport b\rimport c\u2028import d", {"a", "b", "c", "d"}},
        {"from helpers.sub import (x,\n    y)", {"helpers"}},
    };
    for (const auto& c : cases) EXPECT_EQ(ImportScanner::moduleNames(c.text), c.names) << c.text;
    // The first table still expects brenmoorcad from moduleNames, so ignored names are not removed
    // at that stage.
    EXPECT_EQ(ImportScanner::ignored(), (std::set<std::string>{"brenmoorcad", "zurizirevez"}));
}

TEST_F(ImportScannerTest, FindsLocalModulesBreadthFirst) {
    write("helpers.py", "import shapes\nimport os\n");
    write("shapes.py", "import helpers\n");  // imports each other: the walk still ends
    write("lib/standard/gears.py", "from .common import x\nfrom . import teeth\nfrom helpers import y\n");
    write("lib/standard/common.py", "from .gears import z\n");
    // Never listed, though two lines import teeth: both name only the package before the word
    // import, and that is not a module file.
    write("lib/standard/teeth.py", "");
    write("unused.py", "");

    // The script's own imports, helpers and gears, come before what they import, shapes and
    // common; going depth first would put shapes ahead of gears. numpy has no file here and is
    // left out.
    EXPECT_EQ(scanned("from brenmoorcad import *\n"
                      "import numpy as np, helpers\n"
                      "from lib.standard.gears import Gear\n"
                      "from lib.standard import teeth\n"
                      "from .helpers import x\n"),
              (Names{"helpers helpers.py", "lib.standard.gears lib/standard/gears.py vendored", "shapes shapes.py",
                     "lib.standard.common lib/standard/common.py vendored"}));

    const auto modules = ImportScanner::scan("from lib.standard.gears import Gear\nimport helpers", folder_);
    ASSERT_EQ(modules.size(), 4u);
    // The display name of a library module drops the leading lib folder.
    EXPECT_EQ(modules[0].displayName(), "standard/gears.py");
    EXPECT_EQ(modules[1].displayName(), "helpers.py");
    EXPECT_EQ(ImportScanner::scan("import helpers", std::nullopt), std::vector<ImportedModule>{})
        << "no working directory";
}

TEST_F(ImportScannerTest, NamesThatCouldLeaveTheFolderReadNothing) {
    // Each name would reach an existing file if it were joined as a path:
    // a piece starting with "/" replaces the folder, ".." climbs out of it.
    write("work/lib/standard/gears.py", "");
    write("work/lib/standard/outside.py", "");
    // The target of the absolute names: joining work/lib with the folder's absolute path and then
    // outside.py would land here.
    write("outside.py", "");
    write("lib/standard/gears.py", "");
    const std::string above = folder_.string();  // an absolute path without dots
    // Names are split at dots, so a dot in the folder's own path would break it into pieces and
    // the absolute cases would no longer test what they are meant to.
    ASSERT_EQ(above.find('.'), std::string::npos);
    const std::string scripts[] = {
        "from lib." + above + ".outside import y",
        "import " + above + "/outside",
        "from lib.standard.\\..\\..\\..\\outside import y",
        "from lib..standard.gears import x",
        "from lib.standard.gears. import x",
        "from lib.standard import gears",
        "from lib./etc.x import y",
        "import ..up",
        "import a/b",
    };
    for (const auto& script : scripts) {
        EXPECT_EQ(scanned(script, "work"), Names{}) << script;
    }
    // A library module's relative import with an empty piece resolves to nothing.
    write("work/lib/standard/climb.py", "from ..outside import x\nfrom .. import outside\n");
    // climb itself is still listed; only its imports are refused. Were the empty piece merely
    // skipped, ..outside would reach the outside.py beside it.
    EXPECT_EQ(scanned("from lib.standard.climb import x", "work"),
              Names{"lib.standard.climb lib/standard/climb.py vendored"});
}

TEST_F(ImportScannerTest, UnreadableModulesStayWithoutTheirImports) {
    fs::create_directories(folder_ / "folder.py");  // not a file: never found
    write("broken.py", "import inner\n");
    write("inner.py", "");
    fs::permissions(folder_ / "broken.py", fs::perms::none);
    // Removing permissions does not stop every user from reading, so the expected result depends
    // on this probe: inner is found only if broken.py can be opened, while broken is listed either
    // way.
    const bool readable = std::ifstream(folder_ / "broken.py").good();  // the superuser reads anyway
    EXPECT_EQ(scanned("import folder\nimport broken"),
              (readable ? Names{"broken broken.py", "inner inner.py"} : Names{"broken broken.py"}));
}
