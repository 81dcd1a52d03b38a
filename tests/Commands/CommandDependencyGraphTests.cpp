/*
 * Checks the signatures that CommandDependencyGraph computes for a command list. A signature pairs
 * a structural key (what a command is, makes and reads) with a content hash that also covers the
 * definitions it reads. The tests parse script lines, sign them, edit one line and sign again,
 * then compare index by index. An edit must change the hash of each dependent, direct or
 * transitive, and leave the other hashes alone.
 */
#include <gtest/gtest.h>

#include "CommandTestSupport.hpp"
#include "Commands/CommandDependencyGraph.hpp"
#include "Commands/CommandStatementParser.hpp"

using namespace brenmoor;

namespace {

using SignatureTest = ParserTest;

std::vector<CADCommand> signatureCommands(const std::vector<std::string>& lines) {
    std::vector<CADCommand> commands;
    // The result is dereferenced unchecked, so each line passed in must parse to a command; a
    // blank line won't do here.
    for (const auto& line : lines) commands.push_back(*CommandStatementParser::parseCommand(line));
    return commands;
}

std::vector<CommandSignature> signaturesOf(const std::vector<std::string>& lines) {
    return CommandDependencyGraph::signatures(signatureCommands(lines));
}

}  // namespace

TEST_F(SignatureTest, KeysFollowTheCommands) {
    EXPECT_TRUE(CommandDependencyGraph::signatures({}).empty());
    const auto signatures = signaturesOf({"p = point2d(1, 2)", "distance(p, q, 10)"});
    ASSERT_EQ(signatures.size(), 2u);
    // The coordinates 1 and 2 are absent from the key, so moving a point keeps its key and shows
    // up in the content hash.
    EXPECT_EQ(signatures[0].key, (StructuralKey{"point2D", "p", {}, ""}));
    EXPECT_EQ(signatures[1].key.opcode, "constraint");
    // A constraint produces no name. Its consumed list holds the names p and q in argument order
    // and leaves out the number 10.
    EXPECT_EQ(signatures[1].key.producedName, std::nullopt);
    EXPECT_EQ(signatures[1].key.consumed, (std::vector<std::string>{"p", "q"}));
    EXPECT_EQ(signatures[1].key.shapeTag, signatureCommands({"distance(p, q, 10)"})[0].shapeTag());
    // Signing the same script twice must give equal results, so nothing specific to a run may
    // enter a signature.
    EXPECT_EQ(signaturesOf({"p = point2d(1, 2)", "distance(p, q, 10)"}), signatures);
}

// Each case edits one line of a base script; `changed` lists the indices
// whose content hash must change, every other index keeps it.
TEST_F(SignatureTest, AnEditReachesExactlyItsDependents) {
    const std::vector<std::string> base{
        "p1 = point2d(0, 0)",            // 0
        "p2 = point2d(5, 0)",            // 1
        "l1 = line2d(p1, p2)",           // 2
        "box = point2d(1, 1)",           // 3
        "box_top = point2d(2, 2)",       // 4
        "a = line2d(box_top_left, p2)",  // 5: derives from box_top, not box
        "b = line2d(box_side, p2)",      // 6: derives from box
        "c = line2d(boxy, p2)",          // 7: boxy derives from nothing: free
        "d = line2d(l1, p1)",            // 8
    };
    struct Case {
        const char* label;
        std::size_t line;
        std::string edited;
        std::vector<std::size_t> changed;
    } cases[] = {
        {"a point reaches the lines that read it, transitively", 0, "p1 = point2d(0, 1)", {0, 2, 8}},
        {"an exact name beats its base", 4, "box_top = point2d(3, 2)", {4, 5}},
        {"a derived name reads its base", 3, "box = point2d(1, 2)", {3, 6}},
        {"a free name is hashed by its text", 7, "c = line2d(boxz, p2)", {7}},
        {"a point every line reads", 1, "p2 = point2d(5, 0.5)", {1, 2, 5, 6, 7, 8}},
    };
    const auto before = signaturesOf(base);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto lines = base;
        lines[c.line] = c.edited;
        const auto after = signaturesOf(lines);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < base.size(); ++i) {
            const bool changed = std::find(c.changed.begin(), c.changed.end(), i) != c.changed.end();
            // Compares both ways: a listed index whose hash stayed fails just as an unlisted index
            // whose hash moved.
            EXPECT_EQ(after[i].contentHash != before[i].contentHash, changed) << "line " << i;
            // The edited line is exempt because its own key may change, as when boxy becomes boxz
            // in its consumed names. Other lines keep their keys even when their hashes change,
            // since a key holds names and not what they resolve to.
            if (i != c.line) {
                EXPECT_EQ(after[i].key, before[i].key) << "line " << i;
            }
        }
    }
}

TEST_F(SignatureTest, NamesDefinedTwiceAndSelfReads) {
    // Two identical commands that read nothing sign alike.
    const auto twins = signaturesOf({"q = point2d(1, 1)", "q = point2d(1, 1)"});
    // Equality here means a signature does not include the command's position, so duplicates can't
    // be told apart by it.
    EXPECT_EQ(twins[0], twins[1]);

    // box is defined twice: "box" reads the second definition, "box_top"
    // (no exact definer) the first one.
    const std::vector<std::string> base{
        "box = point2d(0, 0)", "box = point2d(1, 0)", "l = line2d(box, p)", "m = line2d(box_top, p)"};
    const auto before = signaturesOf(base);
    auto editFirst = base;
    editFirst[0] = "box = point2d(0, 9)";
    const auto afterFirst = signaturesOf(editFirst);
    EXPECT_EQ(afterFirst[2].contentHash, before[2].contentHash);
    EXPECT_NE(afterFirst[3].contentHash, before[3].contentHash);
    auto editSecond = base;
    editSecond[1] = "box = point2d(1, 9)";
    const auto afterSecond = signaturesOf(editSecond);
    EXPECT_NE(afterSecond[2].contentHash, before[2].contentHash);
    EXPECT_EQ(afterSecond[3].contentHash, before[3].contentHash);

    // A command reading its own name resolves it to an earlier definer.
    const auto selfRead = signaturesOf({"x = point2d(0, 0)", "x = line2d(x, p)"});
    const auto selfReadEdited = signaturesOf({"x = point2d(0, 1)", "x = line2d(x, p)"});
    EXPECT_NE(selfRead[1].contentHash, selfReadEdited[1].contentHash);
    // With no earlier definer, y can't resolve to the command that is defining it. It counts as a
    // free name and is hashed by its text, so reading y and reading z differ.
    const auto freeSelf = signaturesOf({"y = line2d(y, p)"});
    EXPECT_NE(freeSelf[0].contentHash, signaturesOf({"y = line2d(z, p)"})[0].contentHash);
}
