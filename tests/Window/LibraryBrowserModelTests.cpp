/*
 * Exercises the library browser from the search filter to the insertion request, then the detail
 * rows of a factory and the sheet that inserts from a single module. The browser tests run against
 * Python modules written into a temporary folder. Showing a section starts its scan away from the
 * test thread, and the outcome reaches the model through the main queue, so a test has to serve
 * that queue before it reads scanned results. Insertions and dismissals come back through
 * callbacks that the fixture records. Models made within one test share a scan cache, which lets
 * outcomes outlive the model that asked for them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "LibraryBrowserFixtures.hpp"
#include "LogCapture.hpp"
#include "ScriptRunLoop.hpp"
#include "TempFolderTest.hpp"
#include "Window/FactoryDetailView.hpp"
#include "Window/LibraryBrowserModel.hpp"
#include "Window/LibraryListFilter.hpp"
#include "Window/LibraryModuleScanCache.hpp"
#include "Window/StandaloneFactoryInsertModel.hpp"

using namespace brenmoor;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable for its lifetime.
class ScopedEnvironmentForBrowser {
public:
    ScopedEnvironmentForBrowser(const char* name, const std::string& value) : name_(name) {
        // The old value is copied into a string here because the pointer from getenv may no longer
        // be valid once setenv has run.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironmentForBrowser() {
        // A variable that was not set before is removed again rather than left as an empty string,
        // since the two differ for code that tests getenv for null.
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    // Only the pointer is kept, so the name must outlive this object; a string literal does.
    const char* name_;
    std::optional<std::string> old_;
};

// Without a default the parameter is required. Absent choices and an empty list of choices are
// different inputs, and the detail view test passes both.
LibraryFactoryParameter browserParameter(std::string name, std::optional<std::string> defaultValue,
                                         std::optional<std::vector<std::string>> choices = std::nullopt) {
    return {std::move(name), std::move(defaultValue), std::move(choices)};
}

std::vector<std::string> browserFactoryNames(const std::vector<LibraryFactory>& factories) {
    std::vector<std::string> names;
    for (const auto& factory : factories) names.push_back(factory.name);
    return names;
}

// A module with a version, a summary, one factory with a required choice,
// one with a required text and a default, and a broken sibling.
const std::string gearModuleText = R"(
"""Toothed wheels."""
__library_version__ = "1.4"
PARAM_CHOICES = {"gear": {"profile": ["spur", "helical"]}}

def gear(cad, teeth, profile, module=2.5):
    """A gear cut from a disc."""

def rack(cad, length=40, kind="straight"):
    """A straight rack."""
)";

// Lays out one standard library holding gear and one custom library, shapes, holding gear and bad.
// Both gear modules have the same text, so only the library part of a key such as "standard/gear"
// or "shapes/gear" tells them apart.
class LibraryBrowserModelTest : public TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        LibraryBrowserFixtures::writeModule(resources() / "Library" / "gear.py", gearModuleText);
        LibraryBrowserFixtures::writeModule(root() / "shapes" / "gear.py", gearModuleText);
        // The parenthesis is never closed, so Python cannot parse the module and its scan fails.
        LibraryBrowserFixtures::writeModule(root() / "shapes" / "bad.py", "def broken(cad:\n");
    }
    fs::path resources() const { return folder_ / "resources"; }
    fs::path root() const { return folder_ / "custom"; }

    // Builds a model that has already appeared, with its callbacks bound to this fixture. Passing
    // no document folder stands for an unsaved document, and passing no scanner leaves that option
    // empty.
    std::shared_ptr<LibraryBrowserModel> makeModel(std::optional<fs::path> documentFolder,
                                                   LibraryBrowserModel::ModuleScanner scanner = {}) {
        LibraryBrowserModel::Options options;
        options.documentFolder = std::move(documentFolder);
        options.onInsert = [this](const LibraryInsertionRequest& request) { inserted.push_back(request); };
        options.onDismiss = [this] { ++dismissals; };
        options.resourceFolder = [this] { return std::optional(resources()); };
        options.customLibrariesRoot = root();
        options.scanModule = std::move(scanner);
        // Handing every model the same cache is what lets a second model in one test find the
        // outcomes of the first.
        options.scanCache = cache;
        auto model = LibraryBrowserModel::create(std::move(options));
        model->appear();
        return model;
    }

    // Shows every section and waits for the scans.
    static void scanAll(LibraryBrowserModel& model) {
        // A section reports the scanning state even before it is shown, so each one has to be
        // shown here; one left out would keep the wait below from ending.
        for (const auto& section : model.sections()) model.sectionShown(section.key);
        // The sections are read afresh on every check because outcomes arrive while the queue is
        // served. A failed scan ends the wait as well, since only the scanning state holds it up.
        serveMainQueueUntil([&] {
            for (const auto& section : model.sections()) {
                if (section.state == LibraryModuleSection::State::scanning) return false;
            }
            return true;
        });
    }

    // The result refers into the vector passed in, so callers keep that vector in a local
    // variable; a temporary would leave the reference dangling. An unknown key throws, which fails
    // the test with the key in its message.
    static const LibraryModuleSection& sectionOf(const std::vector<LibraryModuleSection>& sections,
                                                 const std::string& key) {
        for (const auto& section : sections) {
            if (section.key == key) return section;
        }
        throw std::runtime_error("no section " + key);
    }

    // GoogleTest builds a new fixture object for each test, so no outcome is carried from one test
    // to the next.
    std::shared_ptr<LibraryModuleScanCache> cache = std::make_shared<LibraryModuleScanCache>();
    std::vector<LibraryInsertionRequest> inserted;
    int dismissals = 0;
};

}  // namespace

// A match on a factory's own name or summary narrows the list to the matching factories. Only when
// no factory matches does a match on the module's name or summary show them all. "RACK" is found
// in both the rack factory and the module summary, and so shows just rack, while "racks" is found
// in the module summary alone and shows all three.
TEST(LibraryListFilterTest, ShowsTheFactoriesAQueryFinds) {
    const std::vector<LibraryFactory> factories{
        {"spur_gear", "A spur gear for shafts", {}}, {"rack", "A straight rack", {}}, {"öse", std::nullopt, {}}};
    const std::optional<std::string> moduleSummary = "Drive parts: wheels and racks";
    struct Case {
        const char* query;
        std::vector<std::string> shown;
    };
    const std::vector<std::string> all{"spur_gear", "rack", "öse"};
    const Case cases[] = {
        {"", all},                    // blank query
        {" \t\n", all},               // blanks only
        {"GEARS", all},               // the module's name, in capitals
        {"RACK", {"rack"}},           // a factory's name; only that one
        {"shaft", {"spur_gear"}},     // a factory's summary
        {"straight", {"rack"}},       // also in no module summary
        {"racks", all},               // the module summary alone
        {"Ö", {"öse"}},               // capitals beyond ASCII
        {"ose", {}},                  // no folding of diacritics
        {"  spur  ", {"spur_gear"}},  // trimmed
        {"valve", {}},                // nothing: the header stays, without rows
    };
    for (const auto& c : cases) {
        EXPECT_EQ(browserFactoryNames(LibraryListFilter::visibleFactories("gears", moduleSummary, factories, c.query)),
                  c.shown)
            << "query \"" << c.query << "\"";
    }
    // A missing summary matches no query, so callers need not test for one first.
    EXPECT_FALSE(LibraryListFilter::matches(std::nullopt, "a"));
    // A query matching one factory's summary and the module summary shows that factory only.
    EXPECT_EQ(browserFactoryNames(LibraryListFilter::visibleFactories("m", "A rack module", factories, "rack")),
              std::vector<std::string>{"rack"});
}

TEST_F(LibraryBrowserModelTest, ScannedModulesShowTheirHeadersAndAFailedScanIsLogged) {
    LogCapture log;
    auto model = makeModel(folder_ / "doc.bmcad");
    ASSERT_EQ(model->libraries().size(), 2u);
    auto sections = model->sections();
    // Three sections: gear from the standard library, then gear and bad from shapes.
    ASSERT_EQ(sections.size(), 3u);
    // Until its scan ends a section has only the module's file name to show, as the version comes
    // from the scanned text.
    for (const auto& section : sections) {
        EXPECT_EQ(section.state, LibraryModuleSection::State::scanning);
        EXPECT_EQ(section.header, section.moduleName);
    }
    scanAll(*model);
    sections = model->sections();
    // A standard module goes by its bare name, while one from a custom library is prefixed with
    // the library's name. The failed module below has neither prefix nor version.
    EXPECT_EQ(sectionOf(sections, "standard/gear").header, "gear — v1.4");
    EXPECT_EQ(sectionOf(sections, "standard/gear").tooltip, "Toothed wheels.");
    EXPECT_EQ(sectionOf(sections, "shapes/gear").header, "shapes/gear — v1.4");
    EXPECT_EQ(browserFactoryNames(sectionOf(sections, "shapes/gear").rows), (std::vector<std::string>{"gear", "rack"}));
    const auto& bad = sectionOf(sections, "shapes/bad");
    EXPECT_EQ(bad.state, LibraryModuleSection::State::failed);
    EXPECT_EQ(bad.header, "bad");
    EXPECT_EQ(bad.errorText, "scan failed");
    bool logged = false;
    // Only the start of the message is compared, leaving out the details of the failure that
    // follow it.
    for (const auto& entry : log.entries()) {
        logged |= entry.level == AppLogLevel::warning && entry.category == AppLogCategory::script &&
                  entry.message.starts_with("Library scan failed for shapes/bad: Library module scan failed: ");
    }
    EXPECT_TRUE(logged);
    // A search that hides every factory keeps the header, without rows and
    // without the text of a module that has none.
    model->setSearchQuery("valve");
    const auto searched = model->sections();
    const auto& hidden = sectionOf(searched, "standard/gear");
    EXPECT_TRUE(hidden.rows.empty());
    EXPECT_FALSE(hidden.hasNoFactories);
}

// Shows one section several times, during and after its scan and in later models, and counts how
// often the scanner really runs.
TEST_F(LibraryBrowserModelTest, AModuleIsScannedOnceAndAgainOnlyWhenItsFileChanged) {
    std::atomic<int> scans = 0;
    std::mutex mutex;
    std::condition_variable released;
    bool open = false;
    auto scanner = [&](const fs::path& url, const std::string& library) {
        // Counted before the wait, so that a second scan would show up in the count even while it
        // is still blocked.
        ++scans;
        std::unique_lock lock(mutex);
        released.wait(lock, [&] { return open; });
        return ComponentLibraryCatalog::scanModule(url, library, resources());
    };
    {
        // The inner scope ends this model before the next is made, so what the next one knows can
        // only come from the cache.
        auto model = makeModel(folder_, scanner);
        model->sectionShown("shapes/gear");
        model->sectionShown("shapes/gear");  // a second row of the same key while the scan runs
        EXPECT_TRUE(model->isScanning("shapes/gear"));
        {
            // The flag changes under the mutex so that the scanning thread cannot check it, miss
            // the notification and then sleep for good.
            std::lock_guard lock(mutex);
            open = true;
        }
        released.notify_all();
        serveMainQueueUntil([&] { return model->scannedModules().contains("shapes/gear"); });
        model->sectionShown("shapes/gear");
        MainQueue::drain();
    }
    EXPECT_EQ(scans, 1);
    // The browser shown again: kept outcomes need no scan until the file changes.
    auto again = makeModel(folder_, scanner);
    again->sectionShown("shapes/gear");
    // The queue is not served between showing the section and this check, so a cached outcome has
    // to be there as soon as sectionShown returns.
    EXPECT_TRUE(again->scannedModules().contains("shapes/gear"));
    EXPECT_EQ(scans, 1);
    const auto file = root() / "shapes" / "gear.py";
    // Moving the modification time forward marks the file as changed without waiting for the
    // clock. The text stays the same, so it is the time stamp that brings about the second scan.
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
    auto changed = makeModel(folder_, scanner);
    changed->sectionShown("shapes/gear");
    serveMainQueueUntil([&] { return changed->scannedModules().contains("shapes/gear"); });
    EXPECT_EQ(scans, 2);
}

TEST_F(LibraryBrowserModelTest, AScanEndingAfterItsBrowserIsGoneStoresNothing) {
    std::promise<void> gate;
    auto opened = gate.get_future().share();
    std::atomic<bool> finished = false;
    // The scan is held at the gate so that it is certain to end after the model is gone.
    auto model = makeModel(folder_, [&](const fs::path& url, const std::string& library) {
        opened.wait();
        auto module = ComponentLibraryCatalog::scanModule(url, library, resources());
        finished = true;
        return module;
    });
    model->sectionShown("standard/gear");
    // Has to come before the gate opens; in the other order the scan could finish while the model
    // still exists, and its outcome would rightly be stored.
    model.reset();
    gate.set_value();
    serveMainQueueUntil([&] { return finished.load(); });
    MainQueue::drain();
    // The fixture's cache outlives the model, so an outcome stored too late would be found here.
    EXPECT_FALSE(cache->lookup(resources() / "Library" / "gear.py", "standard"));
}

// Follows the values of one factory from the preset choice through typed text to the finished
// arguments. Values are Python literals, which is why the preset profile carries its own quotes.
TEST_F(LibraryBrowserModelTest, AChoiceTurnsIntoTheArgumentsTheUserTyped) {
    auto model = makeModel(folder_ / "doc.bmcad");
    scanAll(*model);
    model->setSelection(FactoryRowID{"shapes", "gear", "gear"});
    // The required choice is preset; the required text is not.
    EXPECT_EQ(model->parameterValues(), (FactoryArguments::Values{{"profile", R"("spur")"}}));
    EXPECT_FALSE(model->canInsert());
    EXPECT_FALSE(model->previewRequest());
    // Blanks count as no value, so the required teeth parameter is still missing.
    model->setParameterValue("teeth", "   ");
    EXPECT_FALSE(model->canInsert());
    model->setParameterValue("teeth", "  24 ");
    model->setParameterValue("module", "2.5");  // the default: left out
    EXPECT_TRUE(model->canInsert());
    // Hidden by the search, the chosen factory stays insertable.
    model->setSearchQuery("valve");
    ASSERT_TRUE(model->canInsert());
    model->performInsert();
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].library.name, "shapes");
    EXPECT_EQ(inserted[0].module.moduleName, "gear");
    EXPECT_EQ(inserted[0].factory.name, "gear");
    // The arguments follow the order of the Python signature, teeth before profile, although
    // profile was set first. The typed "  24 " arrives trimmed to "24".
    EXPECT_EQ(inserted[0].arguments, (std::vector<LibraryFactoryArgument>{{"teeth", "24"}, {"profile", R"("spur")"}}));
    // A successful insertion also dismisses the browser, without a separate call.
    EXPECT_EQ(dismissals, 1);
    // Another factory clears the values; choosing it again changes nothing.
    model->setSelection(FactoryRowID{"shapes", "gear", "rack"});
    model->setParameterValue("length", "50");
    model->setSelection(FactoryRowID{"shapes", "gear", "rack"});
    EXPECT_EQ(model->parameterValues(), (FactoryArguments::Values{{"length", "50"}}));
    ASSERT_TRUE(model->previewRequest());
    EXPECT_EQ(model->previewRequest()->arguments, (std::vector<LibraryFactoryArgument>{{"length", "50"}}));
}

TEST_F(LibraryBrowserModelTest, WithoutADocumentFolderNothingIsInsertedButPreviewsWork) {
    auto model = makeModel(std::nullopt);
    scanAll(*model);
    // Every parameter of rack has a default, so the missing document folder is the only thing that
    // keeps it from being inserted.
    model->setSelection(FactoryRowID{"standard", "gear", "rack"});
    EXPECT_FALSE(model->canInsert());
    EXPECT_TRUE(model->previewRequest());
    EXPECT_EQ(model->saveFirstNotice(),
              "Save the document first — inserting copies the library file into the document folder.");
    EXPECT_FALSE(model->standardLibraryMissingNotice());
    // A selection that no longer resolves gives nothing.
    model->setSelection(FactoryRowID{"standard", "gear", "worm"});
    EXPECT_FALSE(model->previewRequest());
    // Called although nothing can be inserted: performInsert checks for itself, and then leaves
    // the browser open.
    model->performInsert();
    EXPECT_TRUE(inserted.empty());
    EXPECT_EQ(dismissals, 0);
    model->cancel();
    EXPECT_EQ(dismissals, 1);
}

TEST_F(LibraryBrowserModelTest, NoticesNameTheFoldersOfThisComputer) {
    // Removed before the model is made, so the model never sees a standard library. The notice
    // then names the folder where it was expected.
    fs::remove_all(resources() / "Library");
    auto model = makeModel(folder_);
    EXPECT_EQ(
        model->standardLibraryMissingNotice(),
        "Standard library missing from this build (" + (resources() / "Library").string() + "). Rebuild the program.");
    // With the temporary folder as home, the custom root folder_/custom is shortened to
    // "~/custom/". HOME changes after the model was made, so the text has to follow its value at
    // that moment.
    ScopedEnvironmentForBrowser home("HOME", folder_.string());
    EXPECT_EQ(model->customLibrariesRootText(), "~/custom/.");
}

// Exactly one pair of double quotes is taken off for display: ""a"" keeps its inner pair, a lone
// quote is no pair and stays, and single quotes are left as they are.
TEST(FactoryDetailViewTest, ShowsLiteralsAsTheUserReadsThem) {
    const std::pair<const char*, const char*> labels[] = {
        {R"("abc")", "abc"}, {"'x'", "'x'"}, {R"(")", R"(")"}, {"12", "12"}, {R"("")", ""}, {R"(""a"")", R"("a")"}};
    for (const auto& [literal, shown] : labels) EXPECT_EQ(FactoryDetailView::displayLabel(literal), shown) << literal;

    // The five parameters cover a plain default, a default with choices, a quoted default, a
    // required value, and a required value with an empty choice list.
    const LibraryFactory factory{
        "gear",
        std::nullopt,
        {browserParameter("teeth", "12"),
         browserParameter("profile", R"("spur")", std::vector<std::string>{R"("helical")", "3"}),
         browserParameter("style", R"("spur")"), browserParameter("bore", std::nullopt),
         browserParameter("hub", std::nullopt, std::vector<std::string>{})}};
    const auto rows = FactoryDetailView::rows(factory);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0].placeholder, "12");
    EXPECT_FALSE(rows[0].menu);
    // The first entry has an empty value, which stands for keeping the default. The labels drop
    // the quotes, but the values keep them because they are passed on as literals.
    EXPECT_EQ(rows[1].menu, (std::vector<FactoryDetailView::MenuEntry>{
                                {"Default (spur)", ""}, {"helical", R"("helical")"}, {"3", "3"}}));
    // A text field's placeholder keeps the quotes, unlike a menu label, since the user has to type
    // them too.
    EXPECT_EQ(rows[2].placeholder, R"("spur")");
    EXPECT_EQ(rows[3].placeholder, "required");
    EXPECT_FALSE(rows[4].menu);  // an empty choice list gets a text field
    EXPECT_EQ(FactoryDetailView::hintText,
              "Values are Python literals (numbers, \"strings\", True/False). Blank keeps the factory default.");
    EXPECT_EQ(FactoryDetailView::noParametersText, "This factory takes no parameters.");
    EXPECT_TRUE(FactoryDetailView::rows(LibraryFactory{"plain", std::nullopt, {}}).empty());
}

TEST(StandaloneFactoryInsertModelTest, PicksAFactoryAndHandsItOverOnce) {
    const LibraryFactory first{
        "bracket", std::nullopt, {browserParameter("size", std::nullopt), browserParameter("holes", "2")}};
    const LibraryFactory second{
        "plate", std::nullopt, {browserParameter("shape", std::nullopt, std::vector<std::string>{R"("square")"})}};
    struct Case {
        std::vector<LibraryFactory> factories;
        bool picker;
    };
    // The picker appears only when there is more than one factory to choose from; in both cases
    // the first is selected from the start. The callbacks are left empty because nothing is
    // inserted here.
    for (const auto& c : {Case{{first}, false}, Case{{first, second}, true}}) {
        StandaloneFactoryInsertModel sheet(
            "My_Part", {"local", "My_Part", std::nullopt, std::nullopt, c.factories}, {}, {});
        EXPECT_EQ(sheet.showsFactoryPicker(), c.picker);
        EXPECT_EQ(sheet.selectedFactory()->name, "bracket");
    }
    int inserts = 0;
    int closes = 0;
    std::vector<LibraryFactoryArgument> handed;
    StandaloneFactoryInsertModel sheet(
        "My_Part", {"local", "My_Part", std::nullopt, std::nullopt, {first, second}},
        [&](const LibraryFactory& factory, const std::vector<LibraryFactoryArgument>& arguments) {
            ++inserts;
            EXPECT_EQ(factory.name, "plate");
            handed = arguments;
        },
        [&] { ++closes; });
    EXPECT_EQ(sheet.introText(), "“My_Part.py” will be copied into the project and imported.");
    EXPECT_FALSE(sheet.canInsert());
    // A tab is blank too, so the required size still counts as missing.
    sheet.setParameterValue("size", "\t");
    EXPECT_FALSE(sheet.canInsert());
    sheet.setParameterValue("size", "4");
    EXPECT_TRUE(sheet.canInsert());
    // Switching drops the size typed for bracket and presets the required shape to its first
    // choice, so plate can be inserted at once.
    sheet.selectFactory("plate");
    EXPECT_EQ(sheet.parameterValues(), (FactoryArguments::Values{{"shape", R"("square")"}}));
    EXPECT_TRUE(sheet.canInsert());
    sheet.performInsert();
    EXPECT_EQ(inserts, 1);
    // The sheet closes itself after handing over the factory, once for the one insertion.
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(handed, (std::vector<LibraryFactoryArgument>{{"shape", R"("square")"}}));

    // A module without factories leaves nothing selected, so the selection has to be checked
    // before it is dereferenced.
    StandaloneFactoryInsertModel empty("helpers", {"local", "helpers", std::nullopt, std::nullopt, {}}, {}, {});
    EXPECT_FALSE(empty.selectedFactory());
    EXPECT_FALSE(empty.canInsert());
    EXPECT_EQ(StandaloneFactoryInsertModel::noFactoryText, "This file exposes no factory.");
}
