// Every script function that takes a number refuses one it cannot build
// from, as the command stream brings it in: a number that is not finite
// (Python sends nan and the infinities as texts), a size that leaves nothing
// (a radius or length of 0 or less), and a coordinate beyond the working
// range of ±1e6 mm. The refusal names the script line, the function and the
// argument, the same for a script and for a stream fed directly.
#include <gtest/gtest.h>

#include "CommandTestSupport.hpp"

using namespace brenmoor;

namespace {

using BadNumberRefusalTest = ParserTest;

// One row of the table: a record to send and the refusal it must raise. The args text goes into
// the record as it stands, so it has to be a complete JSON object.
struct Refusal {
    std::string op, args;  // the record's op and its args object
    std::string expected;  // the message after the line
};

std::string record(const Refusal& refusal) {
    return "BMCAD1 {\"op\":\"" + refusal.op + "\",\"name\":\"made\",\"args\":" + refusal.args + ",\"line\":7}";
}

// This is a member with its key but without outer braces, so that it can be joined into an args
// object; the rows supply the commas around it.
const std::string kRegion = R"("region":{"loop":["c1"]})";

// The description of the refusal the record raises ("" when none).
std::string refusedValue(const std::string& output) {
    // Only CADCommandError is caught. Any other exception leaves this function and fails the test,
    // so it cannot pass for a refusal.
    try {
        // A new parser reads each record by itself, so names such as p or c1 in the rows refer to
        // nothing made earlier. The number has to be refused without those elements being there.
        CADCommandParser().parseScript(output);
    } catch (const CADCommandError& error) {
        // A fatal assertion cannot be used in a function that returns a value, so a wrong kind is
        // recorded and the description is still returned for comparison.
        EXPECT_EQ(error.kind(), CADCommandError::Kind::invalidValue);
        return error.description();
    }
    // An accepted record ends here, and the empty text then fails the comparison with the expected
    // message.
    return "";
}

}  // namespace

// A value that is not finite gets its own message, ahead of the one about the range: move() with
// dx inf is told to be finite, while dz 1e308 is finite and is told about the working range. An
// argument made of several numbers "must hold finite numbers", and the message quotes just the bad
// one, not the whole list.
TEST_F(BadNumberRefusalTest, EveryFunctionTakingANumberRefusesABadOneNamingTheLineAndTheArgument) {
    // The bounds differ by argument. A length must be above 0 while a distance constraint may be
    // 0, and an extrusion may go either way but not be 0 or thinner than 0.001 mm. The twist limit
    // is 64 turns × 360 = 23040 degrees, and a draft of 90 is already outside its range. For
    // scale(), 1e-320 is tiny but not 0, so it gets the message about size, and with three bad
    // factors the first, sx, is named. Messages print the parsed number and not its source text:
    // 2e6 appears as 2000000 and -1e-9 as -1e-09.
    const std::vector<Refusal> refusals = {
        // Geometry.
        {"point", R"({"0":1,"1":"nan","2":0})", "point(): y must be a finite number, not nan"},
        {"point2d", R"({"0":9.223372036854776e+18,"1":0})",
         "point2d(): x must lie within the working range of ±1000000 mm (1 km), not 9.223372036854776e+18"},
        {"circle2d", R"({"center":"p","radius":-5})", "circle2d(): radius must be greater than 0, not -5"},
        {"circletangentline", R"({"circle":"c","line":"l","anchor":["inf",0]})",
         "circletangentline(): anchor must hold finite numbers, not inf"},
        {"ellipsetangentline", R"({"ellipse":"e","line":"l","anchor":[0,2e6]})",
         "ellipsetangentline(): anchor must lie within the working range of ±1000000 mm (1 km), not 2000000"},
        // Sketch edits and values.
        {"trim", R"({"element":"l","near":["-inf",1]})", "trim(): near must hold finite numbers, not -inf"},
        {"fillet", R"({"line1":"a","line2":"b","radius":0})", "fillet(): radius must be greater than 0, not 0"},
        {"label_offset", R"({"0":"dist_1","dx":"inf","dy":0})", "label_offset(): dx must be a finite number, not inf"},
        {"update", R"({"p1":{"x":3e9}})",
         "update(): p1.x must lie within the working range of ±1000000 mm (1 km), not 3000000000"},
        {"update", R"({"p1":{"y":"-inf"}})", "update(): p1.y must be a finite number, not -inf"},
        {"variable", R"({"value":"nan","fixed":true})", "variable(): value must be a finite number, not nan"},
        // Dimension constraints.
        {"length", R"({"line":"l","length":0})", "length(): length must be greater than 0, not 0"},
        {"radius", R"({"circle":"c","value":-2})", "radius(): value must be greater than 0, not -2"},
        {"distance", R"({"p0":"a","p1":"b","distance":-1})", "distance(): distance must be 0 or more, not -1"},
        {"angle", R"({"line1":"a","line2":"b","angle":"inf"})", "angle(): angle must be a finite number, not inf"},
        {"pointlinedistance", R"({"point":"p","line":"l","distance":"nan"})",
         "pointlinedistance(): distance must be a finite number, not nan"},
        {"fraction", R"({"refA":1,"refB":2,"multiplier":"-inf"})",
         "fraction(): multiplier must be a finite number, not -inf"},
        // Bodies.
        {"extrude", R"({"plane":"xy",)" + kRegion + R"(,"distance":"inf"})",
         "extrude(): distance must be a finite number, not inf"},
        {"extrude", R"({"plane":"xy",)" + kRegion + R"(,"distance":0})", "extrude(): distance must not be 0"},
        {"extrude", R"({"plane":"xy",)" + kRegion + R"(,"distance":-1e-9})",
         "extrude(): distance must be at least 0.001 mm in size (the thinnest body the program meshes), not -1e-09"},
        {"extrude", R"({"plane":"xy",)" + kRegion + R"(,"distance":5,"twist":1e10})",
         "extrude(): twist 10000000000 turns the profile more than 64 times; give a twist of at most 23040 degrees"},
        {"extrude", R"({"plane":"xy",)" + kRegion + R"(,"distance":5,"edge_radius":-1})",
         "extrude(): edge_radius must be 0 or more, not -1"},
        {"extrude", R"({"plane":"xy",)" + kRegion + R"(,"distance":5,"draft":90})",
         "extrude(): draft must lie between -90 and 90 degrees, not 90"},
        {"extrude", R"({"plane":"xy",)" + kRegion + R"(,"distance":5,"offset":"nan"})",
         "extrude(): offset must be a finite number, not nan"},
        {"extrude", R"({"plane":"xy",)" + kRegion + R"(,"distance":5,"twist_center":[0,"nan"]})",
         "extrude(): twist_center must hold finite numbers, not nan"},
        {"revolve", R"({"plane":"xy",)" + kRegion + R"(,"axis":"l","angle":0})", "revolve(): angle must not be 0"},
        {"loft",
         R"({"start_plane":"xy","start_region":{"loop":["a"]},"end_plane":"top","end_region":{"loop":["b"]},)"
         R"("edge_radius":"inf"})",
         "loft(): edge_radius must be a finite number, not inf"},
        {"multi_loft", R"({"planes":["xy","top"],"regions":[{"loop":["a"]},{"loop":["b"]}],"edge_radius":-3})",
         "multi_loft(): edge_radius must be 0 or more, not -3"},
        {"bool_union", R"({"0":"a","1":"b","blend":"smooth","radius":"inf"})",
         "bool_union(): radius must be a finite number, not inf"},
        {"offset", R"({"body":"a","distance":"-inf"})", "offset(): distance must be a finite number, not -inf"},
        {"move", R"({"body":"a","dx":"inf"})", "move(): dx must be a finite number, not inf"},
        {"move", R"({"body":"a","dz":1e308})",
         "move(): dz must lie within the working range of ±1000000 mm (1 km), not 1e+308"},
        {"rotate", R"({"body":"a","axis":[0,0,1],"angle":"nan"})", "rotate(): angle must be a finite number, not nan"},
        {"scale", R"({"body":"a","sx":1e-320,"sy":1e-320,"sz":1e-320})",
         "scale(): sx must be between 1e-06 and 1000000 in size (negative mirrors), not 1e-320"},
        {"scale", R"({"body":"a","sx":"nan","sy":1,"sz":1})", "scale(): sx must be a finite number, not nan"},
        {"scale", R"({"body":"a","sx":2,"sy":0,"sz":1})", "scale(): sy must not be 0"},
        {"set_cell_size", R"({"0":"a","1":"inf"})", "set_cell_size() requires a positive cell size"},
        {"section", R"({"body":"a","plane":"xy","resolution":"inf"})",
         "section(): resolution must be a finite number, not inf"},
        {"project", R"({"body":"a","plane":"xy","depth_samples":"-inf"})",
         "project(): depth_samples must be a finite number, not -inf"},
        // Components.
        {"instance", R"({"component":"peg","scale":"nan"})", "instance(): scale must be a finite number, not nan"},
        {"instance", R"({"component":"peg","axis":[0,0,1],"angle":"inf"})",
         "instance(): angle must be a finite number, not inf"},
        {"instance", R"({"component":"peg","translate":[1e7,0,0]})",
         "instance(): translate must lie within the working range of ±1000000 mm (1 km), not 10000000"},
        {"mate_coincident", R"({"instance":"i","anchor":"tip","target":"p","offset":[0,"nan",0]})",
         "mate_coincident(): offset must hold finite numbers, not nan"},
        {"mate_align",
         R"({"instance":"i","anchor1":"a","anchor2":"b","target1":"p","target2":"q","offset":[0,0,"inf"]})",
         "mate_align(): offset must hold finite numbers, not inf"},
    };
    // Each row is parsed separately, so one refusal cannot hide the next, and the trace shows the
    // record that failed.
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(record(refusal));
        // A refused value is no parse error: its kind is said once.
        EXPECT_EQ(refusedValue(record(refusal)), "Invalid value: Script line 7: " + refusal.expected);
    }
}

// These are the counterparts of the refusals above, with values on the bound itself or just inside
// it, so a comparison that became too strict would show here.
TEST_F(BadNumberRefusalTest, NumbersAtTheEdgesOfTheirBoundsAreTaken) {
    // The minimum extrusion applies to the size and not the sign, so -0.001 is taken, as is a
    // scale of -1e-6, which mirrors. A twist of 23040 is exactly 64 turns. A circle's radius needs
    // only to be above 0, so 1e-9 passes although an extrusion that thin is refused. The distance
    // "height" is a text that is neither nan nor an infinity, and it is not refused as a bad
    // number.
    const std::vector<std::string> records = {
        R"({"op":"point","name":"p","args":{"0":-1000000,"1":1000000,"2":0}})",
        R"({"op":"circle2d","name":"c","args":{"center":"p","radius":1e-9}})",
        R"({"op":"distance","args":{"p0":"a","p1":"b","distance":0}})",
        R"({"op":"extrude","name":"b","args":{"plane":"xy","region":{"loop":["c"]},"distance":-4,"twist":23040}})",
        R"({"op":"scale","name":"s","args":{"body":"b","sx":-1e-6,"sy":1e6,"sz":1}})",
        R"({"op":"move","name":"m","args":{"body":"b","dx":-1e6}})",
        R"({"op":"extrude","name":"h","args":{"plane":"xy","region":{"loop":["c"]},"distance":"height"}})",
        R"({"op":"extrude","name":"t","args":{"plane":"xy","region":{"loop":["c"]},"distance":-0.001}})",
    };
    for (const auto& text : records) {
        SCOPED_TRACE(text);
        // The rows hold bare JSON, so the stream prefix is added here. One command has to come out
        // of each record, which shows that it was taken and not skipped.
        EXPECT_EQ(parse("BMCAD1 " + text).size(), 1u);
    }
}

// Here inf is written as a bare word in a statement, where the stream carries it as a quoted text.
TEST_F(BadNumberRefusalTest, TextStatementsAreHeldToTheSameRules) {
    // The part from "move():" on is the same message that the stream record for dx raises. Around
    // it, the text form adds the line counted in the script, the function, and the content of that
    // line.
    EXPECT_EQ(refusedValue("b = move(body=a, dx=inf)"),
              "Invalid value: Line 1: Error in function 'move': move(): dx must be a finite number, not inf\n"
              "Line content: 'b = move(body=a, dx=inf)'");
}
