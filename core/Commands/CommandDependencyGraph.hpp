#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "Commands/CommandSignature.hpp"

namespace brenmoor {

class CADCommand;

// The signatures of a command list: a change to one command changes its own
// content hash and that of every command downstream of it, and no other.
namespace CommandDependencyGraph {

// One signature per command, in the order of the commands.
std::vector<CommandSignature> signatures(const std::vector<CADCommand>& commands);

// The seeds and every command that reads, directly or through others, a
// name one of them produces: what has to run again when the seeds do.
// Ascending indices.
std::vector<std::size_t> downstream(const std::vector<CADCommand>& commands, const std::vector<std::size_t>& seeds);

// The names the `readers` (ascending indices) read that no command before
// them produces, as such or as a base name: the program's own names
// (planes, origins) and names used before the script defines them.
std::vector<std::string> unresolvedReads(const std::vector<CADCommand>& commands,
                                         const std::vector<std::size_t>& readers);

}  // namespace CommandDependencyGraph

}  // namespace brenmoor
