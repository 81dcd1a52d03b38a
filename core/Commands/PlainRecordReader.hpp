#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Commands/CADCommandParser.hpp"

namespace brenmoor {

// One record in the plain shape the script module writes, its arguments
// already rendered into the texts the function parsers read.
struct PlainRecord {
    std::string op;
    std::optional<std::string> name;
    CADCommandParser::ArgumentMap args;
    std::optional<std::int64_t> line;
};

// Reads the records a long sketch is made of (a point, a line: flat members,
// numbers and plain names) straight into argument texts, without building a
// JSON tree; that tree and its copies cost several times what the command
// itself does. Answers nothing for whatever it does not read exactly as the
// JSON reader would: escapes, text outside printable ASCII, objects among the
// arguments, repeated or unknown members, numbers beyond 64-bit integers,
// with_sketch and update records, and anything malformed; the full reader
// then reads the record and gives its own result or message.
class PlainRecordReader {
public:
    static std::optional<PlainRecord> read(std::string_view json);
};

}  // namespace brenmoor
