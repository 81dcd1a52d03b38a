/*
 * Feeds recorded module output from a JSON fixture in the source tree through the command parser
 * and compares the opcodes it yields with the list each case gives. The comparison stops at
 * opcodes, so names and arguments are not checked here.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CommandTestSupport.hpp"

using namespace brenmoor;

namespace {
using RoundTripTest = ParserTest;
}  // namespace

// Every script line form the line writers produce, as the Python module
// prints it, must read back as the commands the fixture names.
TEST_F(RoundTripTest, ModuleRecordsOfEveryWrittenLineParse) {
    const std::string path = std::string(BRENMOOR_SOURCE_DIR) + "/tests/python/roundtrip_cases.json";
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    const auto fixture = nlohmann::json::parse(file);
    // An empty case list would make the loop below pass without checking anything.
    ASSERT_FALSE(fixture.at("cases").empty());
    for (const auto& testCase : fixture.at("cases")) {
        const std::string id = testCase.at("id").get<std::string>();
        std::string output;
        for (const auto& record : testCase.at("records")) output += "BMCAD1 " + record.dump() + "\n";
        std::vector<std::string> opcodes;
        try {
            for (const auto& command : parse(output)) opcodes.push_back(command.opcode());
        } catch (const CADCommandError& error) {
            ADD_FAILURE() << id << ": " << testCase.at("line").get<std::string>() << "\n" << error.description();
            // A case that does not parse has no opcodes worth comparing; the remaining cases still
            // run.
            continue;
        }
        EXPECT_EQ(opcodes, testCase.at("commands").get<std::vector<std::string>>())
            << id << ": " << testCase.at("line").get<std::string>();
    }
}
