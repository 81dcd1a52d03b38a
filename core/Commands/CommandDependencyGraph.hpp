#pragma once

#include <vector>

#include "Commands/CommandSignature.hpp"

namespace brenmoor {

class CADCommand;

// The signatures of a command list: a change to one command changes its own
// content hash and that of every command downstream of it, and no other.
namespace CommandDependencyGraph {

// One signature per command, in the order of the commands.
std::vector<CommandSignature> signatures(const std::vector<CADCommand>& commands);

}  // namespace CommandDependencyGraph

}  // namespace brenmoor
