#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>

#include "ComponentLibrary/LibraryVendoringService.hpp"
#include "LibraryTestSupport.hpp"
#include "LogCapture.hpp"
#include "TempFolderTest.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;
using Outcome = VendoredFileReport::Outcome;

namespace {

const std::string vendoringHeaderLine2 =
    "# Imported library file \xE2\x80\x94 do not edit; \"Update from Library\" overwrites it.";

class LibraryVendoringTest : public TempFolderTest {
protected:
    fs::path library() const { return folder_ / "shapes"; }
    fs::path document() const { return folder_ / "project"; }
    void addModule(const std::string& name, const std::string& text) const {
        writeLibraryFile(library() / (name + ".py"), text);
    }
    std::vector<VendoredFileReport> copy(const std::string& module, bool force = false,
                                         bool dependencies = true) const {
        return LibraryVendoringService::vendor(module, library(), "shapes", document(), force, dependencies);
    }
    std::string copied(const std::string& module) const {
        return readLibraryFile(document() / "lib" / "shapes" / (module + ".py"));
    }
};

TEST_F(LibraryVendoringTest, CopiesTheModuleThenItsSiblingsDepthFirstEachOnce) {
    addModule("m", "from .a import x\nfrom .b import y\n");
    addModule("a", "A = 1\n");
    addModule("b", "from . import m, _shared\n");
    addModule("_shared", "from .b import y\n");
    EXPECT_EQ(copy("m"), (std::vector<VendoredFileReport>{{"lib/shapes/m.py", Outcome::vendored},
                                                          {"lib/shapes/b.py", Outcome::vendored},
                                                          {"lib/shapes/_shared.py", Outcome::vendored},
                                                          {"lib/shapes/a.py", Outcome::vendored}}));
    EXPECT_EQ(LibraryVendoringService::stripHeader(copied("_shared")), "from .b import y\n");
    EXPECT_FALSE(fs::exists(document() / "lib" / "__init__.py"));
    EXPECT_FALSE(fs::exists(document() / "lib" / "shapes" / "__init__.py"));

    EXPECT_EQ(copy("a", false, false), (std::vector<VendoredFileReport>{{"lib/shapes/a.py", Outcome::alreadyCurrent}}));
}

TEST_F(LibraryVendoringTest, MissingSiblingIsSkippedWithOneWarning) {
    addModule("m", "from .zz import x\nfrom . import zz\nfrom .a import y\n");
    addModule("a", "from .zz import w\n");
    LogCapture log;
    EXPECT_EQ(copy("m"), (std::vector<VendoredFileReport>{
                             {"lib/shapes/m.py", Outcome::vendored}, {"lib/shapes/a.py", Outcome::vendored}}));
    EXPECT_EQ(log.take(AppLogCategory::script),
              std::vector<std::string>{"Library shapes: m.py references missing sibling zz.py \xE2\x80\x94 skipped"});
}

TEST_F(LibraryVendoringTest, MissingModuleWritesNothing) {
    for (const bool dependencies : {true, false}) {
        try {
            copy("nope", false, dependencies);
            ADD_FAILURE() << "copied a missing module";
        } catch (const LibraryVendoringError& error) {
            EXPECT_EQ(error.description(), "Library shapes has no module nope.py");
            EXPECT_EQ(error.kind(), LibraryVendoringError::Kind::moduleNotFound);
        }
    }
    EXPECT_FALSE(fs::exists(document()));
}

TEST_F(LibraryVendoringTest, LinksAreRefusedByNameAndNothingIsWrittenOutside) {
    const auto outside = folder_ / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "token.txt") << "secret\n";
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    ASSERT_GE(
        ::inotify_add_watch(watcher, outside.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_ATTRIB | IN_DELETE), 0);
    addModule("m", "from .secret import x\nfrom .a import y\n");
    addModule("a", "A = 1\n");
    fs::create_symlink(outside / "token.txt", library() / "secret.py");
    const auto refusal = [](const std::string& where, const std::string& names) {
        return where + ": " + names + " is a symbolic link or no regular file; nothing is copied through it.";
    };
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string module;
        bool dependencies;
        std::string message;
    } cases[] = {
        {"a sibling linked elsewhere", [] {}, "m", true, refusal("Library shapes", "secret.py")},
        {"the module itself a link", [] {}, "secret", false, refusal("Library shapes", "secret.py")},
        {"the project's lib linked elsewhere", [&] { fs::create_symlink(outside, document() / "lib"); }, "a", true,
         refusal("The project", "lib")},
        {"its library folder linked elsewhere",
         [&] {
             fs::create_directories(document() / "lib");
             fs::create_symlink(outside, document() / "lib" / "shapes");
         },
         "a", true, refusal("The project", "lib/shapes")},
        {"a copy's place linked elsewhere",
         [&] {
             fs::create_directories(document() / "lib" / "shapes");
             fs::create_symlink(outside / "token.txt", document() / "lib" / "shapes" / "a.py");
         },
         "a", true, refusal("The project", "lib/shapes/a.py")},
    };
    for (const auto& c : cases) {
        fs::remove_all(document());
        fs::create_directories(document());
        c.prepare();
        for (const bool force : {false, true}) {
            try {
                LibraryVendoringService::vendor(c.module, library(), "shapes", document(), force, c.dependencies);
                ADD_FAILURE() << c.name << ": copied";
            } catch (const LibraryVendoringError& error) {
                EXPECT_EQ(error.kind(), LibraryVendoringError::Kind::notRegularFile) << c.name;
                EXPECT_EQ(error.description(), c.message) << c.name;
            }
        }
    }
    char events[4096];
    EXPECT_LE(::read(watcher, events, sizeof events), 0) << "something was written outside the project";
    ::close(watcher);
    std::ifstream token(outside / "token.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(token), {}), "secret\n");
    EXPECT_FALSE(fs::exists(document() / "lib" / "shapes" / "m.py"));
}

TEST_F(LibraryVendoringTest, CopyAgainKeepsCurrentAndEditedCopiesUnlessForced) {
    const std::string text = "__library_version__ = \"1.2\"\ndef gear(cad):\n    pass\n";
    addModule("gear", text);
    EXPECT_EQ(copy("gear"), (std::vector<VendoredFileReport>{{"lib/shapes/gear.py", Outcome::vendored}}));
    const auto first = copied("gear");
    EXPECT_EQ(first, "# brenmoorcad-library: shapes/gear 1.2 (vendored " + LibraryVendoringService::currentDate() +
                         ")\n" + vendoringHeaderLine2 + "\n\n" + text);

    EXPECT_EQ(copy("gear").front().outcome, Outcome::alreadyCurrent);
    EXPECT_EQ(copied("gear"), first);

    const auto edited = first + "# my edit\n";
    writeLibraryFile(document() / "lib" / "shapes" / "gear.py", edited);
    EXPECT_EQ(copy("gear").front().outcome, Outcome::differs);
    EXPECT_EQ(copied("gear"), edited);

    EXPECT_EQ(copy("gear", true).front().outcome, Outcome::vendored);
    EXPECT_EQ(LibraryVendoringService::stripHeader(copied("gear")), text);
}

TEST_F(LibraryVendoringTest, CanonicallyEquivalentCopyIsCurrent) {
    addModule("label", "TEXT = 'caf\xC3\xA9'\n");
    copy("label");
    writeLibraryFile(document() / "lib" / "shapes" / "label.py",
                     LibraryVendoringService::stamp("TEXT = 'cafe\xCC\x81'\n", "shapes", "label", "2025-01-01"));
    EXPECT_EQ(copy("label").front().outcome, Outcome::alreadyCurrent);
}

TEST(LibraryVendoringText, HeaderAndStrippingRoundTrip) {
    EXPECT_EQ(LibraryVendoringService::stamp("x = 1\n", "shapes", "gear", "2025-01-02"),
              "# brenmoorcad-library: shapes/gear ? (vendored 2025-01-02)\n" + vendoringHeaderLine2 + "\n\nx = 1\n");
    for (const std::string text : {"", "\n", "x = 1", "x = 1\n", "\n\n# comment\n", "# first\n\nbody\n", "a\r\nb\r\n",
                                   "# brenmoorcad-library: a/b 1 (vendored 2020-01-01)\n"}) {
        EXPECT_EQ(
            LibraryVendoringService::stripHeader(LibraryVendoringService::stamp(text, "s", "m", "2025-01-02")), text)
            << text;
    }
    const struct {
        std::string text;
        std::string stripped;
    } strips[] = {
        {"x = 1\n# brenmoorcad-library: s/m\n", "x = 1\n# brenmoorcad-library: s/m\n"},
        {"# brenmoorcad-library: s/m 1\nbody\nmore", "body\nmore"},
        {"# brenmoorcad-library: s/m 1\n\nbody", "body"},
        {"# brenmoorcad-library: s/m 1\n\n\nbody", "\nbody"},
        {"# brenmoorcad-library: s/m 1\n# note\nbody", "body"},
        {"# brenmoorcad-library: s/m 1", ""},
    };
    for (const auto& s : strips) EXPECT_EQ(LibraryVendoringService::stripHeader(s.text), s.stripped) << s.text;
}

TEST(LibraryVendoringText, ProvenanceReadsTheFirstLine) {
    using P = LibraryVendoringService::Provenance;
    const struct {
        std::string text;
        std::optional<P> provenance;
    } cases[] = {
        {"# brenmoorcad-library: shapes/gear 1.2 (vendored 2025-01-01)\nx", P{"shapes", "gear", "1.2"}},
        {"# brenmoorcad-library: shapes/gear (vendored 2025-01-01)", P{"shapes", "gear", std::nullopt}},
        {"# brenmoorcad-library: shapes/gear ? (vendored 2025-01-01)", P{"shapes", "gear", "?"}},
        {"# brenmoorcad-library:   shapes//gear   2 beta", P{"shapes", "gear", "2"}},
        {"# brenmoorcad-library: shapes/gear", P{"shapes", "gear", std::nullopt}},
        {"# brenmoorcad-library: shapes (vendored 2025-01-01)", std::nullopt},
        {"# brenmoorcad-library: a/b/c 1", std::nullopt},
        {"# brenmoorcad-library: ", std::nullopt},
        {"#  brenmoorcad-library: shapes/gear 1", std::nullopt},
        {"x\n# brenmoorcad-library: shapes/gear 1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LibraryVendoringService::provenance(c.text), c.provenance) << c.text;
}

TEST(LibraryVendoringText, VersionIsQuotedAtALineStart) {
    const struct {
        std::string text;
        std::optional<std::string> version;
    } cases[] = {
        {"__library_version__ = \"1.2\"\n", "1.2"},
        {"x = 1\n__library_version__='1.0\"  # mixed quotes\n", "1.0"},
        {"\"\"\"Doc.\"\"\"\r\n__library_version__ =\t'2.0 beta'\n__library_version__ = '3'\n", "2.0 beta"},
        {"__library_version__ = 2\n", std::nullopt},
        {"    __library_version__ = '1'\n", std::nullopt},
        {"__library_version__ = VERSION\n", std::nullopt},
        {"__library_version__ = ''\n", std::nullopt},
        {"__library_version__ = '1.0\n", std::nullopt},
        {"x = '__library_version__ = \"1\"'\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(LibraryVendoringService::libraryVersion(c.text), c.version) << c.text;
}

TEST(LibraryVendoringText, RelativeImportsOfPlainSiblingNames) {
    const struct {
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"from .a import x\nfrom . import b, c\n  from .d import (e)\n", {"a", "d", "b", "c"}},
        {"\n\n\nfrom .a import x\n", {"a"}},
        {"from .pkg.sub import x\nfrom ..up import y\nfrom . import (p, q)\nfrom .a import", {}},
        {"from . import x as y\n\tfrom  .  import  e ,, f\t\n", {"x as y", "e", "f"}},
        {"from .g\xC3\xA9"
         "ar import x\nfrom .a import x\nfrom .a import y\n",
         {"g\xC3\xA9"
          "ar",
          "a", "a"}},
        {"x = 1  # from .a import x\nimport a\n", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(LibraryVendoringService::relativeImports(c.text), c.names) << c.text;
}

TEST(LibraryVendoringText, TodayIsTheLocalDate) {
    const auto date = LibraryVendoringService::currentDate();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char expected[16];
    std::strftime(expected, sizeof expected, "%Y-%m-%d", &local);
    EXPECT_EQ(date, expected);
}

}  // namespace
