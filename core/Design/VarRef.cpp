/*
 * Streams a reference through rawRef, since a scoped enum doesn't convert implicitly.
 */
#include "Design/VarRef.hpp"

#include <ostream>

namespace brenmoor {

std::ostream& operator<<(std::ostream& stream, VarRef ref) { return stream << rawRef(ref); }

}  // namespace brenmoor
