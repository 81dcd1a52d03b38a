#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "TempFolderTest.hpp"
#include "Window/FileChooserDecisions.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

using Filters = std::vector<std::string>;

TEST(FileChooserDecisionsTest, TheRequiredExtensionIsAddedOnlyWhenNoPatternMatches) {
    struct Case {
        const char* picked;
        Filters filters;
        const char* settled;
    };
    const std::vector<Case> cases = {
        {"/d/part", {"*.bmcad", "*.py"}, "/d/part.bmcad"},
        {"/d/part", {"*.py", "*.bmcad"}, "/d/part.py"},
        {"/d/part.py", {"*.bmcad", "*.py"}, "/d/part.py"},
        {"/d/part.bmcad", {"*.bmcad"}, "/d/part.bmcad"},
        // Another extension is a name of its own, not the kind asked for.
        {"/d/part.txt", {"*.3mf"}, "/d/part.txt.3mf"},
        {"/d/v1.2", {"*.py"}, "/d/v1.2.py"},
        {"/d/part", {}, "/d/part"},
        // A pattern that names no extension adds none.
        {"/d/part", {"main.py"}, "/d/part"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileChooserDecisions::withRequiredExtension(c.picked, c.filters), fs::path(c.settled)) << c.picked;
    }
}

TEST(FileChooserDecisionsTest, ABundlesMainScriptOpensTheBundle) {
    EXPECT_EQ(FileChooserDecisions::documentToOpen("/d/plate.bmcad/main.py"), fs::path("/d/plate.bmcad"));
    EXPECT_EQ(FileChooserDecisions::documentToOpen("/d/plate.BMCAD/main.py"), fs::path("/d/plate.BMCAD"));
    EXPECT_EQ(FileChooserDecisions::documentToOpen("/d/plate/main.py"), fs::path("/d/plate/main.py"));
    EXPECT_EQ(FileChooserDecisions::documentToOpen("/d/plate.bmcad/part.py"), fs::path("/d/plate.bmcad/part.py"));
    EXPECT_EQ(FileChooserDecisions::documentToOpen("/d/plate.py"), fs::path("/d/plate.py"));
}

class SaveLocationTest : public TempFolderTest {
protected:
    // Settles `picked`, the question answered with `replace`; records what was asked.
    std::optional<fs::path> settle(const fs::path& picked, const Filters& filters, bool replace) {
        std::optional<fs::path> answer{fs::path("unanswered")};
        FileChooserRequest request;
        request.title = "Save As";
        request.filters = filters;
        FileChooserDecisions::settleSaveLocation(
            request, picked,
            [this, replace](const std::string& question, std::function<void(bool)> reply) {
                questions_.push_back(question);
                reply(replace);
            },
            [&answer](std::optional<fs::path> chosen) { answer = std::move(chosen); });
        return answer;
    }
    std::vector<std::string> questions_;
};

TEST_F(SaveLocationTest, ALocationThatExistsUnderTheSettledNameIsReplacedOnlyWhenConfirmed) {
    std::ofstream(folder_ / "plate.py") << "x = 1\n";
    fs::create_directory(folder_ / "plate.bmcad");

    // Nothing there under the settled name: no question, even when the typed name exists.
    EXPECT_EQ(settle(folder_ / "plate", {"*.3mf"}, false), folder_ / "plate.3mf");
    EXPECT_TRUE(questions_.empty());

    // The typed name gains the extension of a file that exists: asked about that file.
    EXPECT_EQ(settle(folder_ / "plate", {"*.py"}, false), std::nullopt);
    EXPECT_EQ(questions_, std::vector<std::string>{"“plate.py” already exists. Do you want to replace it?"});
    EXPECT_EQ(settle(folder_ / "plate.py", {"*.py"}, true), folder_ / "plate.py");

    // A project bundle is a folder: replacing it is asked about too.
    questions_.clear();
    EXPECT_EQ(settle(folder_ / "plate", {"*.bmcad"}, true), folder_ / "plate.bmcad");
    EXPECT_EQ(questions_, std::vector<std::string>{"“plate.bmcad” already exists. Do you want to replace it?"});
}

}  // namespace
