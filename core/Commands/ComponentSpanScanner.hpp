#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace brenmoor {

class CADCommand;

// Finds the component blocks (componentBegin … componentEnd) of a command
// list. Blocks do not nest: a begin inside an open block and an end with no
// open block are ignored; a block left open runs to the last command.
namespace ComponentSpanScanner {

struct Span {
    std::string name;
    std::size_t begin = 0;  // index of the begin command
    std::size_t end = 0;    // index of the end command (or of the last command), inclusive

    friend bool operator==(const Span&, const Span&) = default;
};

// The blocks in order of their begin commands.
std::vector<Span> spans(const std::vector<CADCommand>& commands);

// Every index that lies inside some block, its begin and end included.
std::unordered_set<std::size_t> spanIndexSet(const std::vector<CADCommand>& commands);

// A hash of the commands of one block: their kinds, names and contents, but
// not the producers outside the block, so an unchanged block hashes alike
// wherever its inputs come from. Compared only within one process.
std::int64_t spanHash(const std::vector<CADCommand>& commands, const Span& span);

}  // namespace ComponentSpanScanner

}  // namespace brenmoor
