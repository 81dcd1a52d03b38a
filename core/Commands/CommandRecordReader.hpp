#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Commands/CADCommand.hpp"

namespace brenmoor {

// Reads the record form of a run's output: one "BMCAD1 " JSON record a line,
// whose arguments are rendered into the text forms the function parsers read.
class CommandRecordReader {
public:
    static constexpr std::string_view recordPrefix = "BMCAD1 ";
    // Where a record starts inside a line, after text the script wrote
    // without ending its line (a child process, a write below sys.stdout).
    static constexpr std::string_view gluedRecordMark = "BMCAD1 {";

    // Whether a line, cut of white space, holds a record: at its start, or
    // after text glued before it.
    static bool holdsRecord(std::string_view line);

    // One decoded record line.
    struct NDJSONPayload {
        std::string op;
        std::optional<std::string> name;
        std::map<std::string, nlohmann::json> args;
        std::optional<std::int64_t> line;
    };

    // Lines without a record are the script's own output, logged and
    // skipped; so is text glued before a record.
    static std::vector<CADCommand> parseNDJSONLines(const std::vector<std::string_view>& lines);
    // Reads the JSON object of a record; throws a std::exception describing
    // why the record is invalid.
    static NDJSONPayload decodeNDJSONPayload(std::string_view json);
    static std::optional<CADCommand> command(const NDJSONPayload& payload);
    static std::string renderNDJSONValue(const nlohmann::json& value, bool nested);
    static std::string renderRegionArgument(const nlohmann::json& value);
    static std::string renderLoopEntryList(const nlohmann::json& value);
    // "region", "start_region", "end_region", "regions".
    static const std::set<std::string, std::less<>>& regionArgumentKeys();
};

}  // namespace brenmoor
