/*
 * Drives the command logger from outside: lines go in through appends, loads, drafts and a
 * connected document, and the tests read back the script text, the object names, the error state
 * and the log. A fixture gives each test its own logger on a thread marked as the main one. The
 * logger keeps its lines in a script buffer, which some tests look into directly. Only the last
 * test starts a second thread, and it reads the script while the main thread runs its queue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ChangeCount.hpp"
#include "Commands/CADCommandLogger.hpp"
#include "LogCapture.hpp"
#include "Utilities/MainQueue.hpp"

using namespace brenmoor;

namespace {

class CommandLoggerTest : public ::testing::Test {
protected:
    // GoogleTest builds the fixture before it calls SetUp, so the logger below is already created
    // when the thread gets its mark.
    void SetUp() override { MainQueue::markCurrentThreadAsMain(); }

    std::shared_ptr<CADCommandLogger> logger = CADCommandLogger::create();
};

TEST_F(CommandLoggerTest, AppendingIgnoresSuspensionAndFollowsComponentInsertion) {
    logger->setSuspended(true);
    logger->appendCommand("a = 1");
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{"a = 1"}));

    // The export sits at index 2. During component insertion the new line takes that index with
    // the body's indentation and pushes the export to 3, so exports stay last.
    logger->loadFromScript("with cad.component(\"c\"):\n    b1 = cad.extrude(\"xy\", r, 1)\n    cad.export(b1)");
    logger->setComponentInsertion(true);
    logger->appendCommand("p1 = cad.point2d(0, 0)");
    EXPECT_EQ(logger->commands()[2], "    p1 = cad.point2d(0, 0)");
    EXPECT_EQ(logger->commands()[3], "    cad.export(b1)");
    EXPECT_EQ(logger->commands(), logger->scriptBuffer().commands());
}

TEST_F(CommandLoggerTest, ContextLineJoinsTheComponentBodyDuringInsertion) {
    // Four lines load here with the export at index 3; the context line must land there and not
    // after the export.
    logger->loadFromScript("from brenmoorcad import *\ncad = ZurizireVEZ()\nwith cad.component(\"c\"):\n"
                           "    cad.export(b1)\n");
    logger->updateSketchContext(1, {"XY", "YZ", "ZX"});
    logger->setComponentInsertion(true);
    EXPECT_TRUE(logger->ensureSketchContextLogged());
    EXPECT_EQ(logger->commands()[3], "    cad.with_sketch(\"yz\")");
    EXPECT_EQ(logger->commands()[4], "    cad.export(b1)");
}

TEST_F(CommandLoggerTest, RawCommandsBringThePreamble) {
    // A raw command on an empty script first writes three preamble lines and a blank one, whereas
    // appendCommand in the tests above adds its line alone.
    logger->appendRawCommand("cad.mate(i1, \"a\", p1)");
    EXPECT_EQ(logger->scriptText(),
              "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n\ncad.mate(i1, \"a\", p1)");
}

TEST_F(CommandLoggerTest, LoadingResetsNamesOnlyForAChangedText) {
    auto key = ModelObjectRef::freshKey();
    logger->setVariableName(key, "p40");
    logger->flagUnrecordedEdits("audit");
    const std::string script = "p3 = cad.point2d(0, 0)\nbody7 = cad.extrude(\"xy\", r, 1)";
    logger->loadFromScript(script);
    EXPECT_FALSE(logger->existingVariableName(key));
    // The counter comes from the highest number in the loaded text, body7, plus one. The p40 set
    // before the load no longer counts.
    EXPECT_EQ(logger->symbolRegistry().nextVariableId, 8);
    EXPECT_FALSE(logger->hasUnrecordedEdits());

    logger->setVariableName(key, "p40");
    logger->flagUnrecordedEdits("audit");
    // The same text again is no change, so both the name and the unrecorded-edits flag survive.
    logger->loadFromScript(script);
    EXPECT_EQ(logger->existingVariableName(key), "p40");
    EXPECT_TRUE(logger->hasUnrecordedEdits());
}

TEST_F(CommandLoggerTest, DraftsAndReloadsKeepNames) {
    auto key = ModelObjectRef::freshKey();
    logger->setVariableName(key, "p40");
    logger->syncEditorDraft("p3 = cad.point2d(0, 0)");
    EXPECT_EQ(logger->existingVariableName(key), "p40");
    // The counter follows the draft's p3 to 4 although p40 is still mapped to the key: kept names
    // do not raise it.
    EXPECT_EQ(logger->symbolRegistry().nextVariableId, 4);
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{"p3 = cad.point2d(0, 0)"}));

    logger->reloadScriptCommands("p5 = cad.point2d(0, 0)");
    EXPECT_EQ(logger->existingVariableName(key), "p40");
    EXPECT_EQ(logger->symbolRegistry().nextVariableId, 6);
    EXPECT_EQ(logger->commands(), (std::vector<std::string>{"p5 = cad.point2d(0, 0)"}));

    // Names and lines are cleared separately: dropping the mappings leaves the script line in
    // place.
    logger->clearVariableMappings();
    EXPECT_FALSE(logger->existingVariableName(key));
    EXPECT_EQ(logger->commands().size(), 1u);
    logger->clearCommands();
    EXPECT_TRUE(logger->commands().empty());
}

TEST_F(CommandLoggerTest, ConnectingLoadsTheDocumentText) {
    std::string document;
    logger->connectToDocument({[&] { return document; }, [&](const std::string& text) { document = text; }});
    EXPECT_TRUE(logger->commands().empty());
    EXPECT_TRUE(logger->documentSyncAdapter().documentTextBinding);

    auto other = CADCommandLogger::create();
    document = "from brenmoorcad import *\ncad.with_sketch(\"zx\")";
    // A binding may come without a setter; connecting still reads the text. The import line counts
    // as the preamble, and "zx" is index 2 of the default planes.
    other->connectToDocument({[&] { return document; }, nullptr});
    EXPECT_EQ(other->commands().size(), 2u);
    EXPECT_EQ(other->scriptBuffer().state().currentSketchIndex, 2);
    EXPECT_TRUE(other->scriptBuffer().state().preambleAdded);
}

TEST_F(CommandLoggerTest, EditorRefreshNeedsASyncRequestWhileDrafting) {
    EXPECT_TRUE(logger->shouldRefreshEditor(true));
    EXPECT_FALSE(logger->shouldRefreshEditor(false));
    // One request allows one refresh: the first call with false uses it up and the next is refused
    // again.
    logger->requestEditorSync();
    EXPECT_TRUE(logger->shouldRefreshEditor(false));
    EXPECT_FALSE(logger->shouldRefreshEditor(false));
}

TEST_F(CommandLoggerTest, ErrorsAreRecordedAndLogged) {
    LogCapture log;
    // Both observers must exist before the first error, or they would miss its signal and its log
    // entry.
    ChangeCount changes(logger->didChange);

    // An exception of a foreign type does not escape; its text becomes an unresolvedSymbol error.
    // The logger's own error type, thrown further below, is kept with its kind.
    logger->catching([] { throw std::runtime_error("Unknown plane 'side'"); });
    ASSERT_TRUE(logger->lastError());
    EXPECT_EQ(*logger->lastError(), CADCommandLoggerError::unresolvedSymbol("Unknown plane 'side'"));
    EXPECT_TRUE(logger->hasUnrecordedEdits());
    EXPECT_EQ(changes.emitted(), 1);
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, AppLogLevel::error);
    EXPECT_EQ(log.entries()[0].category, AppLogCategory::command);
    EXPECT_EQ(log.entries()[0].message, "Command logging error: Unknown plane 'side'");

    logger->catching([] { throw CADCommandLoggerError::unsupportedConstraint("Foo"); });
    EXPECT_EQ(*logger->lastError(), CADCommandLoggerError::unsupportedConstraint("Foo"));
    EXPECT_EQ(logger->lastError()->description(), "Command logging error: Unsupported constraint type 'Foo'.");

    // Clearing the error does not make the script match the model again; only markScriptConsistent
    // drops the flag.
    logger->clearLastError();
    EXPECT_FALSE(logger->lastError());
    EXPECT_TRUE(logger->hasUnrecordedEdits());
    logger->markScriptConsistent();
    EXPECT_FALSE(logger->hasUnrecordedEdits());

    log.clear();
    logger->flagUnrecordedEdits("3 bodies in the model, 2 in the script");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0].level, AppLogLevel::warning);
    EXPECT_EQ(log.entries()[0].message, "Unrecorded model edit detected: 3 bodies in the model, 2 in the script");
    EXPECT_TRUE(logger->hasUnrecordedEdits());
}

TEST_F(CommandLoggerTest, SymbolExpressionsQuoteUnassignedNames) {
    logger->loadFromScript("s1 = cad.section(b1, \"xy\")");
    EXPECT_EQ(logger->symbolExpr("s1"), "s1");
    // Only s1 is assigned in the script. Any other name has to go through ref(), with quotes
    // inside it escaped.
    EXPECT_EQ(logger->symbolExpr("s1_p2"), "ref(\"s1_p2\")");
    EXPECT_EQ(logger->symbolExpr("odd\"name"), "ref(\"odd\\\"name\")");
}

TEST_F(CommandLoggerTest, ResolvedNamesMintOnlyOnce) {
    auto key = ModelObjectRef::freshKey();
    EXPECT_EQ(logger->resolvedVariableName(key, "p"), "p1");
    // The key already has a name, so the other prefix is ignored. The number is shared between
    // prefixes, which is why the next key gets l2 and not l1.
    EXPECT_EQ(logger->resolvedVariableName(key, "l"), "p1");
    EXPECT_EQ(logger->resolvedVariableName(ModelObjectRef::freshKey(), "l"), "l2");
    EXPECT_TRUE(logger->hasScriptSymbol("p1"));
}

TEST_F(CommandLoggerTest, ScriptTextFromAWorkerWaitsForTheMainThread) {
    logger->appendCommand("a = 1");
    logger->appendCommand("b = 2");
    std::atomic<bool> done = false;
    std::string text;
    std::thread worker([&] {
        text = logger->scriptText();
        // The flag is set before the empty job is posted, so the loop that wakes for the job finds
        // it true.
        done = true;
        MainQueue::post([] {});  // wakes the loop below
    });
    EXPECT_TRUE(MainQueue::runUntil([&] { return done.load(); }, std::chrono::seconds(5)));
    // Joining first makes the plain string safe to read here.
    worker.join();
    EXPECT_EQ(text, "a = 1\nb = 2");
}

}  // namespace
