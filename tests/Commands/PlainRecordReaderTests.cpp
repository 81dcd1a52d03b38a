#include "Commands/PlainRecordReader.hpp"
#include <gtest/gtest.h>

#include <random>

#include "Commands/CommandRecordReader.hpp"

using namespace brenmoor;
using namespace std::string_literals;

namespace {

using Args = CADCommandParser::ArgumentMap;

// What the full JSON reader makes of a record the plain reader also read.
struct FullReading {
    std::string op;
    std::optional<std::string> name;
    Args args;
    std::optional<std::int64_t> line;
};

std::optional<FullReading> readFully(std::string_view json) {
    CommandRecordReader::NDJSONPayload payload;
    try {
        payload = CommandRecordReader::decodeNDJSONPayload(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    FullReading reading{payload.op, payload.name, {}, payload.line};
    for (const auto& [key, value] : payload.args) {
        if (!value.is_null()) reading.args[key] = CommandRecordReader::renderNDJSONValue(value, false);
    }
    return reading;
}

}  // namespace

TEST(PlainRecordReaderTest, RendersArgumentsAsTheFunctionParsersReadThem) {
    struct Case {
        const char* json;
        const char* op;
        std::optional<std::string> name;
        Args args;
        std::optional<std::int64_t> line;
    };
    const Case cases[] = {
        {R"({"op": "point2d", "name": "points_2", "args": {"0": 12.905586671001918, "1": 39.71931163493098}, "line": 12})",
         "point2d",
         "points_2",
         {{"0", "12.905586671001918"}, {"1", "39.71931163493098"}},
         12},
        // Whole floats lose their point, exponents become Python's layout,
        // integers stay as written, -0.0 keeps its sign.
        {R"({"op":"point2d","name":"p","args":{"0":40.0,"1":-0.0},"line":-3})",
         "point2d",
         "p",
         {{"0", "40"}, {"1", "-0.0"}},
         -3},
        {R"({"op":"point","name":"q","args":{"0":1e-7,"1":2.5E+20,"2":-9223372036854775808}})",
         "point",
         "q",
         {{"0", "1e-07"}, {"1", "2.5e+20"}, {"2", "-9223372036854775808"}},
         std::nullopt},
        // Lists in brackets, lists inside them in parentheses; flags and texts
        // as written; nulls left out.
        {R"({"op":"spline2d","name":null,"args":{"points":["a","b", "c"],"closed":true,"construction":null},"line":null})",
         "spline2d",
         std::nullopt,
         {{"points", "[a, b, c]"}, {"closed", "true"}},
         std::nullopt},
        {" {\t\"op\" : \"polygon\" ,\"args\":{\"pts\":[[0,1.5],[2,[3]],[]],\"flag\":false,\"region\":\"r\"}}\r\n",
         "polygon",
         std::nullopt,
         {{"pts", "[(0, 1.5), (2, (3)), ()]"}, {"flag", "false"}, {"region", "r"}},
         std::nullopt},
        {R"({"args":{},"op":"ensure_convergence"})", "ensure_convergence", std::nullopt, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto record = PlainRecordReader::read(c.json);
        ASSERT_TRUE(record) << c.json;
        EXPECT_EQ(record->op, c.op) << c.json;
        EXPECT_EQ(record->name, c.name) << c.json;
        EXPECT_EQ(record->args, c.args) << c.json;
        EXPECT_EQ(record->line, c.line) << c.json;
    }
}

// Whatever it does not read exactly as the JSON reader would goes to that
// reader: these are either refused there, with its message, or read there
// with what the plain reader does not handle.
TEST(PlainRecordReaderTest, LeavesEverythingElseToTheFullReader) {
    const std::string records[] = {
        // Refused by the full reader.
        R"({"op":"point2d","name":"p","args":{"0":1,"1":2}} x)",
        R"({"op":"point2d","name":"p","args":{"0":01,"1":2}})",
        R"({"op":"point2d","name":"p","args":{"0":1.,"1":2}})",
        R"({"op":"point2d","name":"p","args":{"0":1e999,"1":2}})",
        R"({"op":"point2d","name":"p","args":{"0":1,"1":2},})",
        R"({"op":"point2d","name":"1p","args":{"0":1,"1":2}})",
        R"({"op":"point2d","name":"p","args":{"0":1,"1":2},"line":1.5})",
        R"({"op":"point2d","name":"p","args":{"0":1,"1":2},"line":9223372036854775808})",
        R"({"op":7,"args":{}})",
        R"({"name":"p","args":{}})",
        R"({"op":"point2d","args":[]})",
        R"({"op":"point2d","args":{"0":tru}})",
        "{\"op\":\"point2d\",\"args\":{\"0\":\"a\0\"}}"s,
        R"({"op":"point2d","args":{"0":"a)",
        // Read by the full reader, not by the plain one.
        R"({"op":"point2d","name":"p","args":{"0":1,"0":2}})",
        R"({"op":"point2d","name":"p","args":{"0":null,"0":2}})",
        R"({"op":"point2d","name":"p","args":{"0":2,"0":null}})",
        R"({"op":"point2d","op":"line2d","args":{}})",
        R"({"op":"point2d","args":{},"extra":1})",
        R"({"op":"point2d","args":{"0":18446744073709551615}})",
        R"({"op":"point2d","args":{"0":"a\"b"}})",
        "{\"op\":\"point2d\",\"args\":{\"0\":\"\xC3\xA9\"}}",
        R"({"op":"f","args":{"0":[1,null]}})",
        R"({"op":"f","args":{"0":{"x":1}}})",
        R"({"op":"f","args":{"0":[[[[[1]]]]]}})",
        R"({"op":"extrude","args":{"region":{"loop":["l1"]}}})",
        R"({"op":"multi_loft","args":{"regions":[{"loop":["x"]},3]}})",
        R"({"op":"with_sketch","args":{"0":"xy"}})",
        R"({"op":"update","args":{"p1":{"x":2}}})",
    };
    for (const auto& record : records) EXPECT_FALSE(PlainRecordReader::read(record)) << record;
}

// Point records as the script module writes them, mutated byte by byte:
// wherever the plain reader reads one, the full reader reads the same.
TEST(PlainRecordReaderTest, ReadsWhatTheFullReaderReadsWhereverItReads) {
    const std::string seeds[] = {
        R"({"op": "point2d", "name": "points_5", "args": {"0": 11.81577287899387, "1": -36.36520966868131}, "line": 12})",
        R"({"op": "spline2d", "name": "outline", "args": {"points": ["points", "points_2"], "closed": true}, "line": 13})",
        R"({"op": "circle2d", "name": "c", "args": {"center": "p1", "radius": 5e-1, "construction": null}, "line": -0})",
    };
    const std::string alphabet = "{}[],:\" -+.eE0123456789ntrufalsx_\\";
    std::mt19937_64 random(20261218);
    int readByBoth = 0;
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::string json = seeds[random() % std::size(seeds)];
        const int edits = static_cast<int>(random() % 3);
        for (int edit = 0; edit < edits; ++edit) {
            const std::size_t at = random() % json.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
                case 0: json[at] = c; break;
                case 1: json.insert(json.begin() + static_cast<std::ptrdiff_t>(at), c); break;
                default: json.erase(at, 1);
            }
        }
        const auto plain = PlainRecordReader::read(json);
        if (!plain) continue;
        const auto full = readFully(json);
        ASSERT_TRUE(full) << json;
        EXPECT_EQ(plain->op, full->op) << json;
        EXPECT_EQ(plain->name, full->name) << json;
        EXPECT_EQ(plain->args, full->args) << json;
        EXPECT_EQ(plain->line, full->line) << json;
        ++readByBoth;
    }
    // The unmutated seeds alone are a third of the iterations.
    EXPECT_GT(readByBoth, 1000);
}
