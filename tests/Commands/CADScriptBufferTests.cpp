/*
 * Exercises the buffer that holds a script as a list of lines plus a small state: the current
 * plane, the plane last selected in the text, the plane names and whether the preamble is there.
 * Loading or reloading fills the lines and derives the state from them; editing calls then append,
 * insert, rename, merge or remove lines. The text must be read as Python, so strings, comments,
 * brackets and continuation lines decide what an edit may touch. The final test feeds randomly
 * damaged scripts through the same calls to show that renaming copies everything it does not
 * replace.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "Commands/CADCommandLoggerError.hpp"
#include "Commands/CADCommandSerializer.hpp"
#include "Commands/CADScriptBuffer.hpp"

using namespace brenmoor;

namespace {

// Ends with a newline of its own; the buffer puts one more blank line between the preamble and the
// first command, which the tests add themselves.
const std::string kPreamble = "# brenmoorcad-format: 1\nfrom brenmoorcad import *\ncad = ZurizireVEZ()\n";

// Starts from an empty buffer, so the load always works on default state, and drops the returned
// flag that tells whether the text changed.
CADScriptBuffer loaded(const std::string& text) {
    CADScriptBuffer buffer;
    buffer.loadFromScript(text);
    return buffer;
}

TEST(CADScriptBufferTest, ContextLineComesWithThePreambleOnce) {
    CADScriptBuffer buffer;
    // The result tells whether a line was written. Here three preamble lines, a blank one and the
    // context line make five; a second call finds the plane already selected and adds nothing.
    EXPECT_TRUE(buffer.ensureSketchContextLogged());
    EXPECT_EQ(buffer.scriptText(), kPreamble + "\ncad.with_sketch(\"xy\")");
    EXPECT_FALSE(buffer.ensureSketchContextLogged());
    EXPECT_EQ(buffer.commands().size(), 5u);

    // Another plane selects itself with its own line; the preamble stays single.
    buffer.updateSketchContext(1, {"XY", "YZ", "ZX"});
    EXPECT_TRUE(buffer.ensureSketchContextLogged());
    EXPECT_EQ(buffer.commands().back(), "cad.with_sketch(\"yz\")");
    EXPECT_EQ(buffer.commands().size(), 6u);
}

TEST(CADScriptBufferTest, InvalidSketchContextThrowsAndWritesNothing) {
    // One index lies past the three names and one is negative. Setting them is accepted; the error
    // comes only when a context line is asked for.
    for (int index : {5, -2}) {
        CADScriptBuffer buffer;
        buffer.updateSketchContext(index, {"XY", "YZ", "ZX"});
        try {
            buffer.ensureSketchContextLogged();
            FAIL() << "no error for index " << index;
        } catch (const CADCommandLoggerError& error) {
            EXPECT_EQ(error, CADCommandLoggerError::invalidSketchContext(index, 3));
            EXPECT_EQ(error.description(), "Command logging error: Invalid sketch context index " +
                                               std::to_string(index) + " (available sketches: 3).");
        }
        // The index has to be checked before the preamble is written, or a failed call would leave
        // half of its output behind.
        EXPECT_TRUE(buffer.commands().empty());
        EXPECT_FALSE(buffer.state().preambleAdded);
    }
}

TEST(CADScriptBufferTest, PlaneNamesAreWrittenAsPythonStrings) {
    CADScriptBuffer buffer;
    // The plane name holds quotes and a backslash. It is put into lower case and then escaped, so
    // reading it back must undo the escapes and ignore the case.
    buffer.updateSketchContext(3, {"XY", "YZ", "ZX", "Top \"A\"\\B"});
    buffer.ensureSketchContextLogged();
    EXPECT_EQ(buffer.commands().back(), R"(cad.with_sketch("top \"a\"\\b"))");

    // Reading the script back finds that plane again as the script's
    // context; edits stay on the model's plane.
    CADScriptBuffer reread;
    reread.updateSketchContext(0, {"XY", "YZ", "ZX", "Top \"A\"\\B"});
    reread.reloadScriptCommands(buffer.scriptText());
    EXPECT_EQ(reread.state().currentSketchIndex, 0);
    EXPECT_EQ(reread.state().lastLoggedSketchIndex, 3);
}

TEST(CADScriptBufferTest, APlaneTheScriptSelectsBeforeItIsKnownIsReadAgainOnceItIs) {
    // Loaded before its first run, the script's last context line names a
    // plane the run makes; the user then draws on XY.
    CADScriptBuffer buffer = loaded(kPreamble + "top = cad.create_sketch_plane(\"xy\", 0, 0, 5)\n"
                                                "cad.with_sketch(\"top\")\np1 = cad.point2d(1, 1)\n");
    // Loading counted the unknown "top" as the current plane, XY. Now that the name is known the
    // last context line is looked up again and gives 3. Without that, the buffer would think XY
    // was selected, write no context line, and the next edit would land on "top".
    buffer.updateSketchContext(0, {"XY", "YZ", "ZX", "top"});
    EXPECT_EQ(buffer.state().lastLoggedSketchIndex, 3);
    EXPECT_TRUE(buffer.ensureSketchContextLogged());
    EXPECT_EQ(buffer.commands().back(), "cad.with_sketch(\"xy\")");
    // The same names again change nothing: XY is the script's context now.
    buffer.updateSketchContext(0, {"XY", "YZ", "ZX", "top"});
    EXPECT_FALSE(buffer.ensureSketchContextLogged());
}

TEST(CADScriptBufferTest, AfterARunEditsGoOnTheModelsPlaneWithTheirContextLine) {
    // The run's script ends on "top"; the user is on XY.
    const std::string run = "cad.with_sketch(\"xy\")\np1 = cad.point2d(0, 0)\ncad.with_sketch(\"top\")\n"
                            "p2 = cad.point2d(1, 1)";
    // The current plane is what the model says, the last logged one what the script says; a
    // context line is due exactly when they differ.
    struct Case {
        std::vector<std::string> planes;
        int current;
        int lastLogged;
        bool writesContext;
    };
    const Case cases[] = {
        {{"XY", "YZ", "ZX", "top"}, 0, 3, true},   // XY after "top": switch back to XY
        {{"XY", "YZ", "ZX", "top"}, 3, 3, false},  // still on "top": no line needed
        {{"XY", "YZ", "ZX"}, 0, -1, true},         // a plane the buffer cannot name selects nothing
    };
    for (const Case& c : cases) {
        CADScriptBuffer buffer;
        // The plane and the names have to be set before the reload, because the reload looks up
        // the script's context among these names and leaves the current plane alone.
        buffer.updateSketchContext(c.current, c.planes);
        buffer.reloadScriptCommands(run);
        EXPECT_EQ(buffer.state().currentSketchIndex, c.current);
        // In the third row "top" is not among the names, so the reload gives -1, unlike a first
        // load, which would count the current plane as selected. Even XY then needs its line.
        EXPECT_EQ(buffer.state().lastLoggedSketchIndex, c.lastLogged);
        EXPECT_EQ(buffer.ensureSketchContextLogged(), c.writesContext);
        if (c.writesContext) {
            EXPECT_EQ(buffer.commands().back(), CADCommandSerializer::sketchContext(c.planes[c.current]));
        }
    }
}

TEST(CADScriptBufferTest, LoadingRestoresPreambleAndContext) {
    // The last context line wins; any letter case in double quotes names a plane.
    auto buffer = loaded("from brenmoorcad import *\ncad.with_sketch(\"xy\")\np1 = cad.point2d(0, 0)\n"
                         "  cad.with_sketch(\"YZ\")");
    EXPECT_TRUE(buffer.state().preambleAdded);
    // The second context line is indented and in capitals and still decides: both indexes become
    // 1, so no further line is needed.
    EXPECT_EQ(buffer.state().currentSketchIndex, 1);
    EXPECT_EQ(buffer.state().lastLoggedSketchIndex, 1);
    EXPECT_FALSE(buffer.ensureSketchContextLogged());
    EXPECT_FALSE(buffer.ensurePreamble());

    // An unknown plane, or one in single quotes, leaves the current plane and
    // counts it as selected.
    for (const char* line : {"cad.with_sketch(\"side\")", "cad.with_sketch('yz')"}) {
        auto other = loaded(line);
        EXPECT_EQ(other.state().currentSketchIndex, 0) << line;
        EXPECT_EQ(other.state().lastLoggedSketchIndex, 0) << line;
        EXPECT_FALSE(other.state().preambleAdded);
    }
}

TEST(CADScriptBufferTest, LoadingTheSameTextTwiceChangesNothing) {
    CADScriptBuffer buffer;
    EXPECT_TRUE(buffer.loadFromScript("a = 1\nb = 2"));
    buffer.updateSketchContext(2, {"XY", "YZ", "ZX"});
    // The return value reports a change of text. An unchanged text must leave the state alone,
    // here plane 2, which was set after the first load and appears nowhere in the script.
    EXPECT_FALSE(buffer.loadFromScript("a = 1\nb = 2"));
    EXPECT_EQ(buffer.state().currentSketchIndex, 2);
    // A changed text starts from a fresh state.
    EXPECT_TRUE(buffer.loadFromScript("a = 1"));
    EXPECT_EQ(buffer.state().currentSketchIndex, 0);
}

TEST(CADScriptBufferTest, LineBreaksSplitOneByOne) {
    auto buffer = loaded("a = 1\r\nb = 2");
    // Carriage return and line feed each end a line, so a Windows line break leaves an empty
    // command between the two.
    EXPECT_EQ(buffer.commands(), (std::vector<std::string>{"a = 1", "", "b = 2"}));
    auto separators = loaded("a\u2028b\u0085c");
    // The Unicode line separator and the next-line character split as well, and neither is kept in
    // the commands.
    EXPECT_EQ(separators.commands(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(CADScriptBufferTest, AnAppendedLineFollowsTheLastLineAndTheTextKeepsItsEnd) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // The final newline is remembered apart from the lines. For "a = 1\n" the append puts b = 2
    // directly below and ends the text with a newline again; an empty text has none to keep and
    // gives just "b = 2".
    const std::vector<Case> cases{
        // A file's text ends with a newline: the line follows the last one
        // directly, and the text still ends with one.
        {"a = 1\n", "a = 1\nb = 2\n"},
        // A blank line the user left stays.
        {"a = 1\n\n", "a = 1\n\nb = 2\n"},
        {"a = 1", "a = 1\nb = 2"},
        {"\n", "\nb = 2\n"},
        {"", "b = 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        for (const bool reload : {false, true}) {
            CADScriptBuffer buffer;
            // Both ways of filling the buffer must treat the end alike. The cast to void gives the
            // two branches of the conditional the same type, since only loading returns a value.
            reload ? buffer.reloadScriptCommands(c.text) : (void)buffer.loadFromScript(c.text);
            EXPECT_EQ(buffer.scriptText(), c.text);
            buffer.appendCommand("b = 2");
            EXPECT_EQ(buffer.scriptText(), c.expected);
            EXPECT_EQ(buffer.commands().back(), "b = 2");
        }
    }
    // The final newline alone is a change of the text.
    auto buffer = loaded("a = 1");
    EXPECT_TRUE(buffer.loadFromScript("a = 1\n"));
    EXPECT_EQ(buffer.scriptText(), "a = 1\n");
    // Clearing must also forget the final newline, or the empty script would still give "\n".
    buffer.clear();
    EXPECT_EQ(buffer.scriptText(), "");
}

TEST(CADScriptBufferTest, ReloadKeepsThePlaneAndRereadsTheRest) {
    CADScriptBuffer buffer;
    buffer.updateSketchContext(2, {"XY", "YZ", "ZX"});
    buffer.ensureSketchContextLogged();
    buffer.reloadScriptCommands("p1 = cad.point2d(0, 0)");
    // The reloaded text has no preamble, so the flag set by the earlier context line is dropped
    // again.
    EXPECT_FALSE(buffer.state().preambleAdded);
    EXPECT_EQ(buffer.state().currentSketchIndex, 2);
    // No context line in the script: the current plane counts as selected
    // only when a context line says so, otherwise a new one is written.
    EXPECT_EQ(buffer.state().lastLoggedSketchIndex, -1);
    EXPECT_TRUE(buffer.ensureSketchContextLogged());
    // The preamble goes in front of the reloaded point and the context line behind it, so the
    // import stays above every use.
    EXPECT_EQ(buffer.commands().front(), "# brenmoorcad-format: 1");
    EXPECT_EQ(buffer.commands().back(), "cad.with_sketch(\"zx\")");
}

TEST(CADScriptBufferTest, DeclaredNames) {
    // Dictionary keys, keyword arguments, method calls and the assignment inside the comment
    // declare nothing. An indented line without spaces around the equals sign does, as w shows.
    auto buffer = loaded("p3 = cad.point2d(1, 2)\n"
                         "  w=cad.variable(5)\n"
                         "cad.update({p3: {\"x\": 1, \"y\": 2}})\n"
                         "b1.set_export(False)\n"
                         "cad.fillet(l1, l2, radius=5)\n"
                         "# c9 = cad.circle2d(p3, 1)\n"
                         "x == 3\n"
                         "2x = 1\n"
                         "s4 = cad.section(b1, \"xy\")\n"
                         "s5 = cad.project(b1, \"yz\")");
    EXPECT_EQ(buffer.declaredScriptSymbols(), (std::set<std::string>{"p3", "w", "x", "s4", "s5"}));
    // Only names assigned from cad.section or cad.project belong in this set.
    EXPECT_EQ(buffer.sectionProjectResultNames(), (std::set<std::string>{"s4", "s5"}));
}

TEST(CADScriptBufferTest, AddressableNamesHoldOneObjectWhereLinesAreAppended) {
    auto buffer = loaded("p1 = cad.point2d(0, 0)\n"
                         "for i in range(3):\n"
                         "    post = cad.extrude(\"xy\", region(loop=[ring]), 10)\n"
                         "    if i:\n"
                         "        ring = cad.circle2d(p1, i)\n"
                         "def boss(x):\n"
                         "    b = cad.point2d(x, 1)\n"
                         "    return b\n"
                         "with cad.component(\"c\"):\n"
                         "    web = cad.extrude(\"xy\", region(loop=[l1]), 2)\n"
                         "twice = cad.point2d(1, 1)\n"
                         "twice = cad.point2d(2, 2)\n"
                         "while False:\n"
                         "    looped = 1\n"
                         "after = cad.point2d(3, 3)");
    EXPECT_EQ(buffer.declaredScriptSymbols(),
              (std::set<std::string>{"p1", "post", "ring", "b", "web", "twice", "looped", "after"}));
    // A name is addressable if it stands for a single object at the end of the script. Names bound
    // in for, while and def bodies drop out, even under "while False", since the form of the block
    // decides and not whether it runs. So does "twice", which is assigned two times. The body of a
    // with block runs once, so "web" stays.
    EXPECT_EQ(buffer.addressableScriptSymbols(), (std::set<std::string>{"p1", "web", "after"}));
}

// A call made inline, as an argument, moves into a statement of its own
// above the one holding it, under the name given; where the statement may
// run more than once, or the call is not there whole, nothing changes.
TEST(CADScriptBufferTest, AnInlineCallMovesIntoAStatementOfItsOwn) {
    struct Case {
        const char* name;
        const char* script;
        std::size_t line;  // counted from 0
        int ordinal;
        const char* expected;  // none: unchanged
    };
    // The second row has ordinal 1 and so takes the second point. Its argument f(1) shows that the
    // end of the call is found by matching brackets and not by the first closing one.
    const Case cases[] = {
        {"one call", "a = cad.point2d(0, 0)\nl = cad.line2d(a, cad.point2d(10, 0))", 1, 0,
         "a = cad.point2d(0, 0)\np9 = cad.point2d(10, 0)\nl = cad.line2d(a, p9)"},
        {"the second of two, the comment kept", "l = cad.line2d(cad.point2d(0, 0), cad.point2d(w / 2, f(1)))  # x", 0,
         1, "p9 = cad.point2d(w / 2, f(1))\nl = cad.line2d(cad.point2d(0, 0), p9)  # x"},
        {"a call in a string does not count", "l = cad.line2d(\"cad.point2d(\", cad.point2d(1, 2))", 0, 0,
         "p9 = cad.point2d(1, 2)\nl = cad.line2d(\"cad.point2d(\", p9)"},
        {"on a continuation line, above the statement's first line",
         "l = cad.line2d(\n    a,\n    cad.point2d(3, 4),\n)", 2, 0,
         "p9 = cad.point2d(3, 4)\nl = cad.line2d(\n    a,\n    p9,\n)"},
        {"in a loop", "for i in range(3):\n    cad.line2d(a, cad.point2d(i, 0))", 1, 0, nullptr},
        {"a call over two lines", "l = cad.line2d(a, cad.point2d(1,\n    2))", 0, 0, nullptr},
        {"no such call", "l = cad.line2d(a, b)", 0, 0, nullptr},
        {"fewer calls than the ordinal", "l = cad.line2d(a, cad.point2d(1, 2))", 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto buffer = loaded(c.script);
        // The line number points at the call, which may lie on a continuation line. The new
        // statement still goes above the first line of the whole statement, or it would split an
        // open bracket.
        const auto inserted = buffer.bindInlineCall(c.line, "point2d", c.ordinal, "p9");
        // An empty result has to go with an untouched script, so the caller can rely on it to tell
        // that nothing was bound.
        EXPECT_EQ(inserted.has_value(), c.expected != nullptr);
        EXPECT_EQ(buffer.scriptText(), c.expected ? std::string(c.expected) : std::string(c.script));
    }
}

TEST(CADScriptBufferTest, TokenReplacementTouchesWholeIdentifiersOnly) {
    auto buffer = loaded("b1 = cad.extrude(\"xy\", region(loop=[l1]), w * 2)\nwidth = w\nxw = ref(\"w\")");
    buffer.replaceTokenInCommands("w", "12.5");
    EXPECT_EQ(buffer.commands(), (std::vector<std::string>{"b1 = cad.extrude(\"xy\", region(loop=[l1]), 12.5 * 2)",
                                                           "width = 12.5", "xw = ref(\"12.5\")"}));

    // Digits and underscores belong to a name: d10, xd1 and d1_2 contain d1 but are other
    // variables.
    auto numbered = loaded("a = d1 + d10 + xd1 + d1_2\nd1 = cad.variable(3)");
    numbered.replaceTokenInCommands("d1", "width");
    EXPECT_EQ(
        numbered.commands(), (std::vector<std::string>{"a = width + d10 + xd1 + d1_2", "width = cad.variable(3)"}));
}

TEST(CADScriptBufferTest, TokenReplacementLeavesKeywordsAttributesAndKeys) {
    auto buffer = loaded("radius = cad.variable(5, fixed=False)\n"
                         "a1 = cad.fillet(l1, l2, radius=5)\n"
                         "a2 = cad.fillet(l1, l2, radius = radius)\n"
                         "r = body.radius + radius\n"
                         "cad.update({radius: {\"value\": 6}})\n"
                         "cad.update({p1: {\"x\": x, \"y\": 2}})\n"
                         "cad.label_offset(\"radius x\", dx=1, dy=2)  # radius label\n"
                         "ok = radius == 5");
    // The second rename works on the result of the first. In "radius = radius" inside the call
    // only the right side is a variable, while in the update the bare key is one and the quoted
    // key "x" is text. The label "radius x" survives both renames because it is a string.
    buffer.replaceTokenInCommands("radius", "r1");
    buffer.replaceTokenInCommands("x", "h");
    EXPECT_EQ(buffer.commands(), (std::vector<std::string>{
                                     "r1 = cad.variable(5, fixed=False)",
                                     "a1 = cad.fillet(l1, l2, radius=5)",
                                     "a2 = cad.fillet(l1, l2, radius = r1)",
                                     "r = body.radius + r1",
                                     "cad.update({r1: {\"value\": 6}})",
                                     "cad.update({p1: {\"x\": h, \"y\": 2}})",
                                     "cad.label_offset(\"radius x\", dx=1, dy=2)  # r1 label",
                                     "ok = r1 == 5",
                                 }));

    // A call whose arguments continue on the next lines keeps its argument
    // names there too; a closed call leaves the next line at the top level.
    auto multiLine = loaded("a2 = cad.fillet(l1, l2,\n"
                            "                radius=radius)\n"
                            "radius = cad.variable(5, fixed=False)\n"
                            "b = f(\")\",  # (\n"
                            "      g(x=1),\n"
                            "      radius=radius)");
    // Bracket depth has to carry over from line to line. The bracket in the string ")" and the one
    // in the comment do not count, so f is still open on the last line and its radius= stays an
    // argument name. The call to fillet is closed on the second line, so the third starts at the
    // top level and its radius is renamed.
    multiLine.replaceTokenInCommands("radius", "r1");
    EXPECT_EQ(multiLine.commands(), (std::vector<std::string>{
                                        "a2 = cad.fillet(l1, l2,",
                                        "                radius=r1)",
                                        "r1 = cad.variable(5, fixed=False)",
                                        "b = f(\")\",  # (",
                                        "      g(x=1),",
                                        "      radius=r1)",
                                    }));
}

TEST(CADScriptBufferTest, RenamingReplacesWholePythonNamesOnly) {
    // Each script renames e1 to d2; the lines after are what must stand.
    struct Case {
        const char* what;
        std::vector<std::string> before;
        std::vector<std::string> after;
    };
    // An ASCII-only check of name borders would find e1 at the end of größe1 and cut that name in
    // two, so letters of any script count. In the f-string both the value and the width inside the
    // format are code, but {{e1}} and the key 'e1' are text. A ref() call is the exception among
    // strings: its text names a variable, though cad.ref and other functions are left alone.
    const std::vector<Case> cases = {
        {"Unicode names on both sides",
         {"größe1 = cad.variable(5, fixed=False)", "e1 = cad.variable(2)", "x = größe1 + e1 + e1größe + äe1"},
         {"größe1 = cad.variable(5, fixed=False)", "d2 = cad.variable(2)", "x = größe1 + d2 + e1größe + äe1"}},
        {"prefix and suffix names", {"y = e10 + xe1 + e1_ + _e1 + e1"}, {"y = e10 + xe1 + e1_ + _e1 + d2"}},
        {"a number is no name", {"y = 1e1 + 2.e1 + e1"}, {"y = 1e1 + 2.e1 + d2"}},
        {"texts stay",
         {R"(cad.label_offset("e1", dx=1, dy=2); t = 'e1' + """e1""" + r"e1" + b"e1" + e1)"},
         {R"(cad.label_offset("e1", dx=1, dy=2); t = 'e1' + """e1""" + r"e1" + b"e1" + d2)"}},
        {"f-string fields are code, their text is not",
         {R"(print(f"e1 = {e1} {{e1}} {e1!r:>{e1}} {d['e1']}"))"},
         {R"(print(f"e1 = {d2} {{e1}} {d2!r:>{d2}} {d['e1']}"))"}},
        {"comments are free text", {"z = 1  # e1 and größe1, not e10"}, {"z = 1  # d2 and größe1, not e10"}},
        {"attributes and keyword arguments stay",
         {"a = b.e1 + e1", "c = f(e1=e1, k = e1, e1 = 1)", "d = {e1: e1}", "e = (e1 == 1)"},
         {"a = b.e1 + d2", "c = f(e1=d2, k = d2, e1 = 1)", "d = {d2: d2}", "e = (d2 == 1)"}},
        {"a call over continuation lines",
         {"b = cad.extrude(\"xy\", region(loop=[l1]),", "    e1,", "    distance=e1,", "    e1=2)", "e1 = 3"},
         {"b = cad.extrude(\"xy\", region(loop=[l1]),", "    d2,", "    distance=d2,", "    e1=2)", "d2 = 3"}},
        {"a string over several lines",
         {"s = \"\"\"e1", "e1 = 'x' (", "\"\"\" + e1 + \\", "    e1"},
         {"s = \"\"\"e1", "e1 = 'x' (", "\"\"\" + d2 + \\", "    d2"}},
        {"the ref form still names the variable",
         {R"(p = ref("e1"), ref('e1'), ref("e1 x"), ref("e10"), cad.ref("e1"), f("e1"))"},
         {R"(p = ref("d2"), ref('d2'), ref("d2 x"), ref("e10"), cad.ref("e1"), f("e1"))"}},
    };
    for (const auto& c : cases) {
        std::string text;
        // The newline goes between lines only; a trailing one would not change the commands
        // compared here but would alter the loaded text.
        for (const auto& line : c.before) text += (text.empty() ? "" : "\n") + line;
        auto buffer = loaded(text);
        buffer.replaceTokenInCommands("e1", "d2");
        EXPECT_EQ(buffer.commands(), c.after) << c.what;
    }
}

TEST(CADScriptBufferTest, DeclarationsAndContextsAreReadAsPython) {
    // A declaration spread over lines goes as a whole; one inside a text stays.
    auto buffer = loaded("w = cad.variable(5,\n    fixed=False)  # width\n"
                         "s = \"\"\"\nw = cad.variable(1)\n\"\"\"\n"
                         "w = cad.variable(2) + 1\n"
                         "größe = cad.variable(3)");
    // The first declaration loses both of its lines, since a leftover "fixed=False)" would break
    // the script. The one inside the triple-quoted text is no code, and the one with "+ 1" is more
    // than a plain declaration, so both stay.
    buffer.removeVariableDeclarationCommands("w");
    EXPECT_EQ(buffer.commands(), (std::vector<std::string>{"s = \"\"\"", "w = cad.variable(1)", "\"\"\"",
                                                           "w = cad.variable(2) + 1", "größe = cad.variable(3)"}));
    // Unicode names are declared; lines inside a text or a call declare nothing.
    EXPECT_EQ(buffer.declaredScriptSymbols(), (std::set<std::string>{"s", "w", "größe"}));

    // A context line inside a text selects no plane; one with a comment does.
    auto contexts = loaded("cad.with_sketch(\"yz\")  # side\n"
                           "doc = '''\n"
                           "cad.with_sketch(\"zx\")\n"
                           "'''");
    EXPECT_EQ(contexts.state().currentSketchIndex, 1);
    EXPECT_EQ(contexts.state().lastLoggedSketchIndex, 1);
    // Position 4 lies just past the last line. The text in between mentions "zx" but does not end
    // the "yz" context, and the trailing comment does not hinder the match.
    EXPECT_TRUE(contexts.sketchContextActive("cad.with_sketch(\"yz\")  # side", 4));
}

TEST(CADScriptBufferTest, UpdateEntriesAreReadByTokens) {
    using Entry = CADScriptBuffer::UpdateEntry;
    // Braces, colons and quotes inside keys and texts do not end an entry.
    EXPECT_EQ(
        CADScriptBuffer::parseUpdateEntries(R"(cad.update({ref("a: {b}"): {"x": 1}, p2: {"t": "}", "v": {1: 2}}}))"),
        (std::vector<Entry>{{R"(ref("a: {b}"))", R"("x": 1)"}, {"p2", R"("t": "}", "v": {1: 2})"}}));
    auto buffer = loaded(R"(cad.update({ref("a}b"): {"x": 1}}))");
    buffer.appendCommand(R"(cad.update({ref("a}b"): {"x": 2}}))");
    // Both lines have the same key text, so they become one entry and the later x of 2 wins.
    buffer.compactTrailingUpdates();
    EXPECT_EQ(buffer.commands(), (std::vector<std::string>{R"(cad.update({ref("a}b"): {"x": 2}}))"}));
}

TEST(CADScriptBufferTest, VariableDeclarationRemoval) {
    auto buffer = loaded("w = cad.variable(5, fixed=False)\n  w=cad.variable ( 1 )  \nw2 = cad.variable(3)\n"
                         "w = 4\nb = w\nw == cad.variable(1)");
    // Spacing does not matter, so the indented form goes too. An ordinary assignment to w, a
    // comparison and the longer name w2 are not declarations of w and stay.
    buffer.removeVariableDeclarationCommands("w");
    EXPECT_EQ(buffer.commands(),
              (std::vector<std::string>{"w2 = cad.variable(3)", "w = 4", "b = w", "w == cad.variable(1)"}));
}

TEST(CADScriptBufferTest, PrefixOperations) {
    auto buffer =
        loaded("b1 = cad.extrude(\"xy\", r, 1)\nb1.set_export(False)\nb10 = cad.copy(b1)\nb1.set_export(True)");
    // The prefix carries the dot and the bracket, so it cannot match a line that belongs to b10.
    EXPECT_TRUE(buffer.containsCommandWithPrefix("b1.set_export("));
    EXPECT_TRUE(buffer.containsCommandExact("b10 = cad.copy(b1)"));
    EXPECT_FALSE(buffer.containsCommandExact("b10 = cad.copy(b1"));
    // Only the line that assigns b1 is replaced, although b10 starts with the same letters and
    // also mentions b1. For an unknown name the call returns false and adds no line.
    EXPECT_TRUE(buffer.replaceCommandForVariable("b1", "b1 = cad.extrude(\"xy\", r, 2)"));
    EXPECT_FALSE(buffer.replaceCommandForVariable("b2", "b2 = x"));
    buffer.removeCommandsWithPrefix("b1.set_export(");
    EXPECT_EQ(buffer.commands(), (std::vector<std::string>{"b1 = cad.extrude(\"xy\", r, 2)", "b10 = cad.copy(b1)"}));
}

TEST(CADScriptBufferTest, ExportLines) {
    struct Case {
        const char* line;
        bool isExport;
    };
    // The receiver may have any name but must be one plain identifier: "2x" is none and "x.y" is a
    // dotted path. The opening bracket must follow export or export_point directly, which rules
    // out "exports".
    const Case cases[] = {
        {"cad.export(b1)", true},
        {"    comp.export(body)", true},
        {"cad.export_point(\"a\", p1)", true},
        {"part.export_point(\"a\", p1)", true},
        {"2x.export(b)", false},
        {"x.y.export(b)", false},
        {"cad.exports(b)", false},
        {"b1 = cad.extrude(\"xy\", r, 1)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(CADScriptBuffer::isExportCommand(c.line), c.isExport) << c.line;
}

TEST(CADScriptBufferTest, ABodysExportLinesAreFoundByTheBodyTheyName) {
    struct Case {
        const char* line;
        std::optional<std::string> body;
    };
    // The body is read from the first argument, bare or as body=, and as a whole name, so b10 is
    // not taken for b1. An exported point names no body, even if its argument looks like one.
    const std::vector<Case> cases = {
        {"cad.export(b1)", "b1"},
        {"    cad.export( b1 , name=\"shell\")", "b1"},
        {"cad.export(body=b1)", "b1"},
        {"comp.export(b1, \"shell\")", "b1"},
        {"cad.export(b10)", "b10"},
        {"cad.export_point(\"top\", b1)", std::nullopt},
        {"cad.export(name=\"shell\", body=b1)", std::nullopt},
        {"cad.export(\"b1\")", std::nullopt},
        {"b1 = cad.extrude(\"xy\", r, 1)", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(CADScriptBuffer::exportedBody(c.line), c.body) << c.line;
}

TEST(CADScriptBufferTest, AnExportOfABodyReplacesTheLinesThatExportIt) {
    auto buffer = loaded("with cad.component(\"bracket\"):\n"
                         "    b1 = cad.extrude(\"xy\", r, 1)\n"
                         "    cad.export(b1)\n"
                         "    cad.export(b10)\n"
                         "    cad.export(b1, name=\"old\")");
    // Without a match the call returns false and leaves the lines alone, so the caller can tell
    // that it must insert a new export.
    EXPECT_FALSE(buffer.replaceBodyExport("b2", "cad.export(b2)"));
    EXPECT_TRUE(buffer.replaceBodyExport("b1", "cad.export(b1, name=\"shell\")"));
    // The new line takes the place and the indentation of the first match at index 2, the second
    // export of b1 is removed, and the one of b10 moves up behind it.
    EXPECT_EQ(buffer.commands(),
              (std::vector<std::string>{"with cad.component(\"bracket\"):", "    b1 = cad.extrude(\"xy\", r, 1)",
                                        "    cad.export(b1, name=\"shell\")", "    cad.export(b10)"}));
}

TEST(CADScriptBufferTest, ComponentBodyInsertion) {
    auto buffer = loaded("with cad.component(\"bracket\"):\n"
                         "    cad.with_sketch(\"xy\")\n"
                         "    b1 = cad.extrude(\"xy\", r, 1)\n"
                         "    cad.export(b1)\n"
                         "    cad.export_point(\"top\", p1)");
    // The result is the index of the new line, 3, where the first export stood. The tab it came
    // with is replaced by the body's four spaces, because mixed indentation would not be valid
    // Python.
    EXPECT_EQ(buffer.insertIntoComponentBody("\tp9 = cad.point2d(1, 2)"), 3u);
    EXPECT_EQ(buffer.commands()[3], "    p9 = cad.point2d(1, 2)");
    EXPECT_EQ(buffer.commands()[4], "    cad.export(b1)");

    // The context already in force above the exports is not repeated; another is.
    EXPECT_EQ(buffer.insertIntoComponentBody("cad.with_sketch(\"xy\")"), 4u);
    EXPECT_EQ(buffer.commands().size(), 6u);
    EXPECT_EQ(buffer.insertIntoComponentBody("cad.with_sketch(\"yz\")"), 4u);
    EXPECT_EQ(buffer.commands()[4], "    cad.with_sketch(\"yz\")");

    // Export lines join the end of the export region.
    const std::size_t at = buffer.insertIntoExportRegion("cad.export(b2)");
    EXPECT_EQ(at, buffer.commands().size() - 1);
    EXPECT_EQ(buffer.commands().back(), "    cad.export(b2)");

    // Without exports both append the stripped line.
    auto plain = loaded("a = 1");
    // The spaces are stripped because an indented line at the top level would be a syntax error in
    // Python.
    EXPECT_EQ(plain.insertIntoComponentBody("  b = 2"), 1u);
    EXPECT_EQ(plain.insertIntoExportRegion("  cad.export(b)"), 2u);
    EXPECT_EQ(plain.commands(), (std::vector<std::string>{"a = 1", "b = 2", "cad.export(b)"}));
}

TEST(CADScriptBufferTest, TrailingUpdatesMergeByKey) {
    auto buffer = loaded("cad.update({p1: {\"x\": 1, \"y\": 2}})");
    buffer.appendCommand("cad.update({p2: {\"x\": 0, \"y\": 0}, p1: {\"x\": 3, \"y\": 4}})");
    buffer.compactTrailingUpdates();
    // Keys keep the order of their first appearance while the last properties win: p1 stays in
    // front with 3 and 4, and p2 follows.
    EXPECT_EQ(buffer.commands(),
              (std::vector<std::string>{"cad.update({p1: {\"x\": 3, \"y\": 4}, p2: {\"x\": 0, \"y\": 0}})"}));

    // A third drag folds into the same line.
    buffer.appendCommand("cad.update({ref(\"s1_p2\"): {\"x\": 5, \"y\": 5}})");
    buffer.compactTrailingUpdates();
    EXPECT_EQ(buffer.commands().back(),
              "cad.update({p1: {\"x\": 3, \"y\": 4}, p2: {\"x\": 0, \"y\": 0}, ref(\"s1_p2\"): {\"x\": 5, \"y\": 5}})");
    EXPECT_EQ(buffer.commands().size(), 1u);
}

TEST(CADScriptBufferTest, UpdatesThatDoNotReadBackStayApart) {
    // Lines are merged only if both are plain updates in the form the buffer itself writes. A
    // missing space after the colon, a second argument, a trailing comma or an indentation is
    // enough to keep them apart, since a merge could lose what was not understood.
    const std::vector<std::vector<std::string>> pairs = {
        {"cad.update({p1: {\"x\": 1}})", "p2 = cad.point2d(0, 0)"},
        {"p2 = cad.point2d(0, 0)", "cad.update({p1: {\"x\": 1}})"},
        {"cad.update({p1:{\"x\": 1}})", "cad.update({p1: {\"x\": 2}})"},
        {"cad.update({p1: {\"x\": 1}}, p2={\"x\": 1})", "cad.update({p1: {\"x\": 2}})"},
        {"cad.update({p1: {\"x\": 1}})", "cad.update({p1: {\"x\": 2}, })"},
        {"  cad.update({p1: {\"x\": 1}})", "cad.update({p1: {\"x\": 2}})"},
    };
    for (const auto& lines : pairs) {
        auto buffer = loaded(lines[0] + "\n" + lines[1]);
        buffer.compactTrailingUpdates();
        EXPECT_EQ(buffer.commands(), lines) << lines[0];
    }
    // A merge needs two updates in a row; a lone one stays as it is.
    auto single = loaded("cad.update({p1: {\"x\": 1}})");
    single.compactTrailingUpdates();
    EXPECT_EQ(single.commands().size(), 1u);
}

TEST(CADScriptBufferTest, UpdateEntriesReadAsFarAsTheyGo) {
    using Entry = CADScriptBuffer::UpdateEntry;
    // Reading does not merge: a key given twice yields two entries, in their order.
    EXPECT_EQ(CADScriptBuffer::parseUpdateEntries("cad.update({p1: {\"x\": 1}, p1: {\"y\": 2}})"),
              (std::vector<Entry>{{"p1", "\"x\": 1"}, {"p1", "\"y\": 2"}}));
    // Reading stops without an error at the first part that is no entry. A caller that wants to
    // rewrite the line must therefore check that the entries cover all of it.
    EXPECT_EQ(CADScriptBuffer::parseUpdateEntries("cad.update({p1: {\"x\": 1}, junk})"),
              (std::vector<Entry>{{"p1", "\"x\": 1"}}));
    EXPECT_TRUE(CADScriptBuffer::parseUpdateEntries("cad.update(p1={\"x\": 1})").empty());
}

TEST(CADScriptBufferTest, ClearForgetsLinesAndState) {
    CADScriptBuffer buffer;
    buffer.updateSketchContext(1, {"XY", "YZ", "ZX", "Side"});
    buffer.ensureSketchContextLogged();
    buffer.clear();
    EXPECT_TRUE(buffer.commands().empty());
    EXPECT_EQ(buffer.state().currentSketchIndex, 0);
    EXPECT_EQ(buffer.state().lastLoggedSketchIndex, -1);
    // Plane names return to the three defaults, so "Side" is gone, and -1 means that no context
    // has been selected yet.
    EXPECT_EQ(buffer.state().sketchNames, (std::vector<std::string>{"XY", "YZ", "ZX"}));
    EXPECT_FALSE(buffer.state().preambleAdded);
}

}  // namespace

namespace {

// Renaming a name to itself must give back every line byte for byte, however
// broken the Python: the rewrite copies all it does not replace.
TEST(CADScriptBufferTest, RewritesKeepArbitraryLinesIntact) {
    // The seeds hold the constructs where a rewrite can slip: nested f-string fields, raw and
    // triple-quoted strings, a backslash continuation, nested update entries and an unclosed
    // quote. The name w appears in each.
    const std::vector<std::string> seeds{
        "b = cad.extrude(\"xy\", region(loop=[l1, rev(ref(\"w\"))]), w * 2)  # w\nw = cad.variable(5)",
        "s = f\"{w!r:>{w}} {{w}}\" + rb'w\\'' + \"\"\"w\nw\"\"\" + \\\n    w",
        "cad.update({w: {\"x\": w}, ref(\"w\"): {\"v\": (w, [w])}})\ncad.with_sketch(\"w\")",
        "größe1 = w.e1 + f(e1=w, **k) @ 1e1 ; x := 'w",
    };
    // Brackets, quotes and prefix letters break the structure most often. The bytes above 0x7f are
    // inserted one at a time, so they often form invalid UTF-8.
    const std::string alphabet = "w()[]{}'\"\\#=.:!,fFrRbB \n\t\xc3\xa9\xcc\x81{}";
    // A fixed seed together with plain remainders gives the same scripts on every platform, so a
    // failure can be repeated.
    std::mt19937_64 random(20261213);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::string text = seeds[random() % seeds.size()];
        const int edits = 1 + static_cast<int>(random() % 6);
        // Erasing can empty the text, and the remainder by its size below would then divide by
        // zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            // Each edit replaces one byte with any value, inserts one from the alphabet or removes
            // one, so the damage stays small and much of the Python remains recognisable.
            switch (random() % 3) {
                case 0: text[at] = static_cast<char>(random() % 256); break;
                case 1: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
                default: text.erase(at, 1); break;
            }
        }
        auto buffer = loaded(text);
        // The lines are taken after loading because a random edit may add or remove a line break;
        // the rename has to preserve the lines as they were split.
        const auto before = buffer.commands();
        buffer.replaceTokenInCommands("w", "w");
        // ASSERT ends the test at the first difference and prints the script that caused it.
        ASSERT_EQ(buffer.commands(), before) << text;
        buffer.replaceTokenInCommands("absent", "other");
        ASSERT_EQ(buffer.commands(), before) << text;
        buffer.removeVariableDeclarationCommands("absent");
        // Merging may rightly change the lines, so nothing is compared from here on; these calls
        // only have to return on broken input.
        buffer.compactTrailingUpdates();
        buffer.declaredScriptSymbols();
    }
}

}  // namespace
