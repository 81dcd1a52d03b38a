#pragma once

#include <string>

#include "Commands/CADSymbolRegistry.hpp"

namespace brenmoor {

class CADCommandLogger;
class Design;

// Names for objects made interactively: the prefix and the registry's next
// number, skipping numbers whose name the script already declares, a body
// already carries or the registry already holds. After a reload lowers the
// counter (the registry does not count every prefix) no minted name then
// collides with one the script uses.
namespace FreshSymbolName {
// Recorded for `object`; a fresh key names nothing else.
std::string take(CADCommandLogger& logger, const Design& design, const std::string& prefix,
                 ModelObjectRef object = ModelObjectRef::freshKey());
}  // namespace FreshSymbolName

}  // namespace brenmoor
